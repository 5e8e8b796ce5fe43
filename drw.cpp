#include "drw.h"
#include "util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// UTF-8 byte classes: 0 is a continuation byte, 1 to 4 lead a sequence of
// that many bytes.
static constexpr unsigned char utfbyte[] = {0x80, 0x00, 0xC0, 0xE0, 0xF0};
static constexpr unsigned char utfmask[] = {0xC0, 0x80, 0xE0, 0xF0, 0xF8};
static constexpr std::int64_t utfmin[] = {0, 0, 0x80, 0x800, 0x10000};
static constexpr std::int64_t utfmax[] = {0x10FFFF, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
static constexpr long utfinvalid = 0xFFFD;
static constexpr std::size_t utfsiz = 4;

// Code points for which no usable fallback font exists, so that redraws do
// not repeat the expensive fontconfig match for them.
static constexpr std::size_t nomatchessize = 64;
static struct {
    std::int64_t codepoint[nomatchessize];
    std::uint32_t idx;
} nomatches;

static unsigned int ellipsis_width;

// Glyph tests and advances of the first font for ASCII: nearly every
// character of every bar is one, and asking Xft again on each redraw was most
// of the manager's CPU time. The answers cannot change while the font lives.
static struct {
    const Font *font;
    signed char exists[128]; // 0 not asked yet, 1 yes, -1 no
    int advance[128];        // -1 not measured yet
} ascii;

static void resetascii(const Font *font)
{
    ascii.font = font;
    for (auto &e : ascii.exists) e = 0;
    for (auto &a : ascii.advance) a = -1;
}

static long utf8decodebyte(const char c, std::size_t *cls)
{
    const auto b = static_cast<unsigned char>(c);
    for (*cls = 0; *cls < std::size(utfmask); ++(*cls))
        if ((b & utfmask[*cls]) == utfbyte[*cls])
            return static_cast<unsigned char>(b & ~utfmask[*cls]);
    return 0;
}

// Decodes the character at s into *u and returns its length in bytes. Only
// bytes after a continuation byte are looked at, so the terminating NUL is
// never passed.
static std::size_t utf8decode(const char *s, long *u)
{
    std::size_t len, cls;
    long value = utf8decodebyte(s[0], &len);

    *u = utfinvalid;
    if (len < 1 || len > utfsiz) return 1;
    for (std::size_t i = 1; i < len; ++i) {
        value = (value << 6) | utf8decodebyte(s[i], &cls);
        if (cls != 0) return i;
    }
    if (value < utfmin[len] || value > utfmax[len] || (value >= 0xD800 && value <= 0xDFFF))
        return len;
    *u = value;
    return len;
}

// Xft stops drawing at the first byte that is no UTF-8, though the run was
// measured to its end: every invalid sequence becomes U+FFFD before the text
// is measured or drawn, so that what is drawn is what was measured. Copies
// the result to out when given; returns its length.
static std::size_t utf8repair(const char *text, char *out, bool *replaced)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    static constexpr std::size_t replacementlen = sizeof replacement - 1;
    std::size_t n = 0;
    long cp;

    *replaced = false;
    for (std::size_t len; *text; text += len) {
        len = utf8decode(text, &cp);
        const char *from = text;
        std::size_t fromlen = len;
        if (cp == utfinvalid && (len != replacementlen || memcmp(text, replacement, len))) {
            from = replacement;
            fromlen = replacementlen;
            *replaced = true;
        }
        if (out) memcpy(out + n, from, fromlen);
        n += fromlen;
    }
    return n;
}

Drw *drw_create(Display *dpy, int screen, Window root, unsigned int w, unsigned int h)
{
    auto *drw = static_cast<Drw *>(ecalloc(1, sizeof(Drw)));

    drw->display = dpy;
    drw->xscreen = screen;
    drw->rootwin = root;
    drw->width = w;
    drw->height = h;
    drw->drawable = XCreatePixmap(dpy, root, w, h, DefaultDepth(dpy, screen));
    drw->gc = XCreateGC(dpy, root, 0, nullptr);
    XSetLineAttributes(dpy, drw->gc, 1, LineSolid, CapButt, JoinMiter);
    return drw;
}

void drw_resize(Drw *drw, unsigned int w, unsigned int h)
{
    if (!drw) return;

    drw->width = w;
    drw->height = h;
    if (drw->drawable) XFreePixmap(drw->display, drw->drawable);
    drw->drawable =
        XCreatePixmap(drw->display, drw->rootwin, w, h, DefaultDepth(drw->display, drw->xscreen));
}

void drw_free(Drw *drw)
{
    XFreePixmap(drw->display, drw->drawable);
    XFreeGC(drw->display, drw->gc);
    drw_fontset_free(drw->fontset);
    free(drw);
}

// Opens a font either from a fontconfig name (the usual case) or from a
// pattern that a fallback match produced.
static Font *xfont_create(Drw *drw, const char *fontname, FcPattern *matchpattern)
{
    XftFont *xfont = nullptr;
    FcPattern *pattern = nullptr;

    if (fontname) {
        xfont = XftFontOpenName(drw->display, drw->xscreen, fontname);
        if (!xfont) {
            fprintf(stderr, "error, cannot load font from name: '%s'\n", fontname);
            return nullptr;
        }
        pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(fontname));
        if (!pattern) {
            fprintf(stderr, "error, cannot parse font name to pattern: '%s'\n", fontname);
            XftFontClose(drw->display, xfont);
            return nullptr;
        }
    } else if (matchpattern) {
        xfont = XftFontOpenPattern(drw->display, matchpattern);
        if (!xfont) {
            // The font did not take the pattern over, so it is still ours.
            FcPatternDestroy(matchpattern);
            fprintf(stderr, "error, cannot load font from pattern.\n");
            return nullptr;
        }
    } else {
        die("no font name or pattern given.");
    }

    // Xft cannot draw color glyphs in the bar's colors; such fonts are left out.
    FcBool iscol;
    if (FcPatternGetBool(xfont->pattern, FC_COLOR, 0, &iscol) == FcResultMatch && iscol) {
        if (pattern) FcPatternDestroy(pattern);
        XftFontClose(drw->display, xfont);
        return nullptr;
    }

    auto *font = static_cast<Font *>(ecalloc(1, sizeof(Font)));
    font->display = drw->display;
    font->height = xfont->ascent + xfont->descent;
    font->xfont = xfont;
    font->pattern = pattern;
    return font;
}

static void xfont_free(Font *font)
{
    if (!font) return;
    if (font == ascii.font) resetascii(nullptr);
    if (font->pattern) FcPatternDestroy(font->pattern);
    XftFontClose(font->display, font->xfont);
    free(font);
}

Font *drw_fontset_create(Drw *drw, const char *const fonts[], std::size_t namecount)
{
    Font *ret = nullptr;

    if (!drw || !fonts) return nullptr;

    for (std::size_t i = 1; i <= namecount; ++i) {
        Font *cur = xfont_create(drw, fonts[namecount - i], nullptr);
        if (cur) {
            cur->next = ret;
            ret = cur;
        }
    }
    return (drw->fontset = ret);
}

void drw_fontset_free(Font *set)
{
    if (!set) return;
    drw_fontset_free(set->next);
    xfont_free(set);
}

void drw_clr_create(Drw *drw, Color *dest, const char *colorname)
{
    if (!drw || !dest || !colorname) return;

    if (!XftColorAllocName(drw->display, DefaultVisual(drw->display, drw->xscreen),
                           DefaultColormap(drw->display, drw->xscreen), colorname, dest))
        die("error, cannot allocate color '%s'", colorname);
}

Color *drw_scm_create(Drw *drw, const char *const colornames[], std::size_t colorcount)
{
    // A scheme needs at least a foreground and a background.
    if (!drw || !colornames || colorcount < 2) return nullptr;

    auto *ret = static_cast<Color *>(ecalloc(colorcount, sizeof(Color)));
    for (std::size_t i = 0; i < colorcount; ++i) drw_clr_create(drw, &ret[i], colornames[i]);
    return ret;
}

void drw_setfontset(Drw *drw, Font *set)
{
    if (drw) drw->fontset = set;
}

void drw_setscheme(Drw *drw, Color *schemecolors)
{
    if (drw) drw->curscheme = schemecolors;
}

void drw_rect(Drw *drw, int x, int y, unsigned int w, unsigned int h, int filled, int invert)
{
    if (!drw || !drw->curscheme) return;

    XSetForeground(drw->display, drw->gc,
                   invert ? drw->curscheme[ColorBg].pixel : drw->curscheme[ColorFg].pixel);
    if (filled)
        XFillRectangle(drw->display, drw->drawable, drw->gc, x, y, w, h);
    else if (w && h)
        // X outlines cover one pixel more than the size given; an empty area
        // has no outline at all.
        XDrawRectangle(drw->display, drw->drawable, drw->gc, x, y, w - 1, h - 1);
}

// Finds a font for a code point that no font of the set has: the first font
// when the code point is known to have none, otherwise a fallback font that
// fontconfig matches and that is appended to the set for good.
static Font *fallbackfont(Drw *drw, long cp)
{
    Font *first = drw->fontset;

    for (auto known : nomatches.codepoint)
        if (known == cp) return first;

    if (!first->pattern) die("the first font in the cache must be loaded from a font string.");

    FcCharSet *fccharset = FcCharSetCreate();
    FcCharSetAddChar(fccharset, static_cast<FcChar32>(cp));

    FcPattern *fcpattern = FcPatternDuplicate(first->pattern);
    FcPatternAddCharSet(fcpattern, FC_CHARSET, fccharset);
    FcPatternAddBool(fcpattern, FC_SCALABLE, FcTrue);
    FcPatternAddBool(fcpattern, FC_COLOR, FcFalse);

    FcConfigSubstitute(nullptr, fcpattern, FcMatchPattern);
    FcDefaultSubstitute(fcpattern);
    FcResult result;
    FcPattern *match = XftFontMatch(drw->display, drw->xscreen, fcpattern, &result);

    FcCharSetDestroy(fccharset);
    FcPatternDestroy(fcpattern);

    if (!match) return nullptr;

    Font *usedfont = xfont_create(drw, nullptr, match);
    if (usedfont && XftCharExists(drw->display, usedfont->xfont, static_cast<FcChar32>(cp))) {
        Font *last = first;
        while (last->next) last = last->next;
        last->next = usedfont;
        return usedfont;
    }
    xfont_free(usedfont);
    nomatches.codepoint[++nomatches.idx % nomatchessize] = cp;
    return first;
}

static bool charexists(Drw *drw, Font *font, long cp)
{
    if (font != drw->fontset || cp < 0 || cp >= 128)
        return XftCharExists(drw->display, font->xfont, static_cast<FcChar32>(cp));
    if (ascii.font != font) resetascii(font);
    if (!ascii.exists[cp])
        ascii.exists[cp] =
            XftCharExists(drw->display, font->xfont, static_cast<FcChar32>(cp)) ? 1 : -1;
    return ascii.exists[cp] > 0;
}

static unsigned int charwidth(Font *font, const char *text, std::size_t len, long cp)
{
    unsigned int w;
    if (font != ascii.font || len != 1 || cp < 0 || cp >= 128) {
        drw_font_getexts(font, text, len, &w, nullptr);
        return w;
    }
    if (ascii.advance[cp] < 0) {
        drw_font_getexts(font, text, len, &w, nullptr);
        ascii.advance[cp] = static_cast<int>(w);
    }
    return static_cast<unsigned int>(ascii.advance[cp]);
}

int drw_text(Drw *drw, int x, int y, unsigned int w, unsigned int h, unsigned int leftpad,
             const char *text, int invert)
{
    const bool render = x || y || w || h;
    XftDraw *d = nullptr;

    if (!drw || !text || !drw->fontset || (render && (!drw->curscheme || !w))) return 0;

    bool replaced;
    char *repaired = nullptr;
    const std::size_t repairedlen = utf8repair(text, nullptr, &replaced);
    if (replaced) {
        repaired = static_cast<char *>(ecalloc(repairedlen + 1, 1));
        utf8repair(text, repaired, &replaced);
        text = repaired;
    }

    if (!render) {
        w = invert ? invert : ~0u;
    } else {
        XSetForeground(drw->display, drw->gc, drw->curscheme[invert ? ColorFg : ColorBg].pixel);
        XFillRectangle(drw->display, drw->drawable, drw->gc, x, y, w, h);
        d = XftDrawCreate(drw->display, drw->drawable, DefaultVisual(drw->display, drw->xscreen),
                          DefaultColormap(drw->display, drw->xscreen));
        if (ellipsis_width == 0) ellipsis_width = drw_fontset_getwidth(drw, "...");
        // A padding wider than the cell leaves no room rather than wrapping.
        if (leftpad > w) leftpad = w;
        x += leftpad;
        w -= leftpad;
    }

    const Color *textcolor = render ? &drw->curscheme[invert ? ColorBg : ColorFg] : nullptr;
    Font *usedfont = drw->fontset;
    bool forced = false;
    int ellipsis_x = 0;
    unsigned int ellipsis_w = 0;

    for (;;) {
        const char *runstart = text;
        unsigned int runlen = 0, runw = 0, ellipsis_len = 0;
        Font *nextfont = nullptr;
        bool overflow = false;
        long cp = 0;

        while (*text) {
            const std::size_t charlen = utf8decode(text, &cp);
            Font *charfont = nullptr;
            if (forced) {
                charfont = drw->fontset;
            } else {
                for (Font *f = drw->fontset; f; f = f->next)
                    if (charexists(drw, f, cp)) {
                        charfont = f;
                        break;
                    }
            }
            forced = false;
            if (!charfont) break;

            const unsigned int charw = charwidth(charfont, text, charlen, cp);

            if (runw + ellipsis_width <= w) {
                // The last place of this run where "..." still fits.
                ellipsis_x = x + runw;
                ellipsis_w = w - runw;
                ellipsis_len = runlen;
            }

            if (runw + charw > w) {
                overflow = true;
                if (render)
                    runlen = ellipsis_len;
                else
                    x += charw;
                break;
            }
            if (charfont != usedfont) {
                nextfont = charfont;
                break;
            }
            text += charlen;
            runlen += charlen;
            runw += charw;
        }

        if (runlen) {
            if (render) {
                const int ty = y + (static_cast<int>(h) - static_cast<int>(usedfont->height)) / 2 +
                               usedfont->xfont->ascent;
                XftDrawStringUtf8(d, textcolor, usedfont->xfont, x, ty,
                                  reinterpret_cast<const XftChar8 *>(runstart), runlen);
            }
            x += runw;
            w -= runw;
        }

        if (render && overflow) {
            if (ellipsis_w) drw_text(drw, ellipsis_x, y, ellipsis_w, h, 0, "...", invert);
            break;
        }
        if (!*text || overflow) break;

        if (nextfont) {
            forced = false;
            usedfont = nextfont;
        } else {
            // No font of the set has cp: the next run starts with the font
            // chosen here and takes its first character without a glyph test.
            forced = true;
            if (Font *f = fallbackfont(drw, cp)) usedfont = f;
        }
    }

    if (d) XftDrawDestroy(d);
    free(repaired);
    return x + (render ? w : 0);
}

void drw_map(Drw *drw, Window win, int x, int y, unsigned int w, unsigned int h)
{
    if (!drw) return;

    XCopyArea(drw->display, drw->drawable, win, drw->gc, x, y, w, h, x, y);
}

unsigned int drw_fontset_getwidth(Drw *drw, const char *text)
{
    if (!drw || !drw->fontset || !text) return 0;
    return drw_text(drw, 0, 0, 0, 0, 0, text, 0);
}

unsigned int drw_fontset_getwidth_clamp(Drw *drw, const char *text, unsigned int n)
{
    unsigned int tmp = 0;
    if (drw && drw->fontset && text && n) tmp = drw_text(drw, 0, 0, 0, 0, 0, text, n);
    return n < tmp ? n : tmp;
}

void drw_font_getexts(Font *font, const char *text, unsigned int len, unsigned int *w,
                      unsigned int *h)
{
    if (!font || !text) return;

    XGlyphInfo ext;
    XftTextExtentsUtf8(font->display, font->xfont, reinterpret_cast<const XftChar8 *>(text), len,
                       &ext);
    if (w) *w = ext.xOff;
    if (h) *h = font->height;
}

DrwCursor *drw_cur_create(Drw *drw, int shape)
{
    if (!drw) return nullptr;

    auto *cur = static_cast<DrwCursor *>(ecalloc(1, sizeof(DrwCursor)));
    cur->xcursor = XCreateFontCursor(drw->display, shape);
    return cur;
}

void drw_cur_free(Drw *drw, DrwCursor *cursor)
{
    if (!cursor) return;
    XFreeCursor(drw->display, cursor->xcursor);
    free(cursor);
}
