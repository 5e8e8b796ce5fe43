/*
 * Gives every command the same signature, so one table type can hold a pointer to any of them,
 * with its argument passed read-only.
 */
#pragma once

#include "config.h"

// Bound commands and layouts, named by the tables in config.cpp.
void spawn(const Arg *arg);
void quit(const Arg *arg);
void focusstack(const Arg *arg);
void focusmon(const Arg *arg);
void view(const Arg *arg);
void toggleview(const Arg *arg);
void tag(const Arg *arg);
void toggletag(const Arg *arg);
void tagmon(const Arg *arg);
void setlayout(const Arg *arg);
void cyclelayout(const Arg *arg);
void setmfact(const Arg *arg);
void incnmaster(const Arg *arg);
void zoom(const Arg *arg);
void togglefloating(const Arg *arg);
void togglebar(const Arg *arg);
void killclient(const Arg *arg);
void movemouse(const Arg *arg);
void resizemouse(const Arg *arg);

// Layouts take a Monitor instead of an Arg, so their pointers don't convert to the command type.
void tile(Monitor *m);
void monocle(Monitor *m);
