#pragma once

// Xlib's own `Font` (a font id) is renamed while its headers are read, so
// that the font set entry below can carry the name. Include this header
// before any other X header.
#define Font XFontId
#include <X11/Xlib.h>
#include <X11/Xft/Xft.h>
#undef Font

#include <cstddef>

struct Font {
    Display *display;
    unsigned int height;
    XftFont *xfont;
    FcPattern *pattern;
    Font *next;
};

enum { ColorFg, ColorBg, ColorBorder };
using Color = XftColor;

struct DrwCursor {
    Cursor xcursor;
};

struct Drw {
    unsigned int width, height;
    Display *display;
    int xscreen;
    Window rootwin;
    Drawable drawable;
    GC gc;
    Color *curscheme;
    Font *fontset;
};

// Drawable abstraction
Drw *drw_create(Display *dpy, int screen, Window root, unsigned int w, unsigned int h);
void drw_resize(Drw *drw, unsigned int w, unsigned int h);
void drw_free(Drw *drw);

// Font set
Font *drw_fontset_create(Drw *drw, const char *const fonts[], std::size_t namecount);
void drw_fontset_free(Font *set);
unsigned int drw_fontset_getwidth(Drw *drw, const char *text);
unsigned int drw_fontset_getwidth_clamp(Drw *drw, const char *text, unsigned int n);
void drw_font_getexts(Font *font, const char *text, unsigned int len, unsigned int *w,
                      unsigned int *h);

// Colors and schemes
void drw_clr_create(Drw *drw, Color *dest, const char *colorname);
Color *drw_scm_create(Drw *drw, const char *const colornames[], std::size_t colorcount);

// Cursors
DrwCursor *drw_cur_create(Drw *drw, int shape);
void drw_cur_free(Drw *drw, DrwCursor *cursor);

// Drawing context manipulation
void drw_setfontset(Drw *drw, Font *set);
void drw_setscheme(Drw *drw, Color *schemecolors);

// Drawing functions
void drw_rect(Drw *drw, int x, int y, unsigned int w, unsigned int h, int filled, int invert);
int drw_text(Drw *drw, int x, int y, unsigned int w, unsigned int h, unsigned int leftpad,
             const char *text, int invert);

// Map functions
void drw_map(Drw *drw, Window win, int x, int y, unsigned int w, unsigned int h);
