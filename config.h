#pragma once

#include "drw.h"

#include <cstdint>
#include <span>

struct Monitor;

union Arg {
    int i;
    unsigned int ui;
    float f;
    const void *v;
};

struct Layout {
    const char *symbol;
    void (*arrangefn)(Monitor *);
};

struct Key {
    unsigned int mod;
    KeySym keysym;
    void (*func)(const Arg *);
    Arg arg;
};

enum { ClickTags, ClickLayout, ClickStatus, ClickTitle, ClickClient, ClickRoot };

struct Button {
    unsigned int click;
    unsigned int mask;
    unsigned int button;
    void (*func)(const Arg *);
    Arg arg;
};

struct Rule {
    const char *wmclass;
    const char *instance;
    const char *title;
    unsigned int tags;
    int floating;
    int monitor;
};

enum { SchemeNormal, SchemeSelected };

// Constants that act directly where they are used.
constexpr int bordersize = 1;    // border of every new client, in pixels
constexpr int snapdistance = 32; // edge snapping and tiled-to-floating threshold
constexpr float defaultmfact = 0.55f;
constexpr int defaultnmaster = 1;
constexpr int defaultbarshown = 1;
constexpr int defaultbarontop = 1;
constexpr int honoursizehints = 1; // size hints apply to tiled clients too
constexpr int fullscreenlock = 1;  // no focusstack away from a fullscreen client

extern const std::span<const char *const> fonts;
extern const char *const colors[2][3];
extern const std::span<const char *const> tags;
extern const std::span<const Rule> rules;
extern const Layout layouts[];        // ends with an all-null row
extern const char *const autostart[]; // vectors ended by null, the list by one more
extern const std::span<const Key> keys;
extern const std::span<const Button> buttons;
