// The drawing library against a private Xvfb: pictures are read back from the
// pixmap with XGetImage and compared with what plain Xlib and Xft draw, and
// fonts come from the installed Debian font packages (fonts-dejavu-core,
// fonts-noto-core, fonts-noto-color-emoji).
//
// Which Xft and fontconfig calls the library makes is observed by defining
// those functions here: the executable's definitions take the library's calls
// and hand them on to the real ones.

// gtest first: X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "drw.h"
#include "xserver.h"

#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// What the library asked Xft, at the outermost level only: Xft calls itself
// (XftCharIndex asks XftCharExists, XftFontOpenName matches), and those inner
// calls are not the library's.
struct XftProbe {
    // Number of intercepted calls now in progress. Zero means that the next call comes from
    // outside Xft, and only then do the wrappers record it. The test's own direct calls also come
    // in at zero and are recorded like the library's, so a test has to reset or check the probe at
    // the right moment.
    int depth = 0;
    int matches = 0;                   // XftFontMatch: fallback queries
    std::vector<FcChar32> lookups;     // XftCharExists: glyph tests
    std::vector<std::string> measured; // XftTextExtentsUtf8: bytes measured
    std::vector<std::string> drawn;    // XftDrawStringUtf8: bytes of each run
    std::vector<XftFont *> drawnfonts; // the font of each run

    // Replaces the whole struct, depth included, so it must run outside any intercepted call.
    // Inside one, the Nested destructor would take depth from 0 to -1, and the wrappers, which
    // test for exactly 0, would stop recording.
    void reset()
    {
        *this = XftProbe{};
    }
};
XftProbe probe;

// Finds the next definition of the name after the one in this executable, which is Xft's own. The
// cast is unchecked: F must spell out the function's exact signature.
template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Holds depth one higher for the rest of a wrapper's body. The wrappers look at depth before they
// create it, so the outermost call is recorded and whatever Xft calls during it is not.
struct Nested {
    Nested()
    {
        ++probe.depth;
    }
    ~Nested()
    {
        --probe.depth;
    }
};

} // namespace

extern "C" {

FcBool XftCharExists(Display *dpy, XftFont *pub, FcChar32 ucs4)
{
    // The address is looked up once, on the first call, and kept for the rest of the process.
    static auto next = real<FcBool (*)(Display *, XftFont *, FcChar32)>("XftCharExists");
    if (probe.depth == 0) probe.lookups.push_back(ucs4);
    Nested n;
    return next(dpy, pub, ucs4);
}

FcPattern *XftFontMatch(Display *dpy, int screen, const FcPattern *pattern, FcResult *result)
{
    // Only the number of calls is kept. A match that XftFontOpenName makes on its own account
    // arrives with depth at 1 or more and is left out, so loading a font by name does not count as
    // a fallback query.
    static auto next =
        real<FcPattern *(*)(Display *, int, const FcPattern *, FcResult *)>("XftFontMatch");
    if (probe.depth == 0) ++probe.matches;
    Nested n;
    return next(dpy, screen, pattern, result);
}

XftFont *XftFontOpenName(Display *dpy, int screen, const char *name)
{
    static auto next = real<XftFont *(*)(Display *, int, const char *)>("XftFontOpenName");
    // Nothing is recorded for opening a font. The wrapper exists to raise depth, so that the
    // matching done inside stays out of the counts.
    Nested n;
    return next(dpy, screen, name);
}

XftFont *XftFontOpenPattern(Display *dpy, FcPattern *pattern)
{
    static auto next = real<XftFont *(*)(Display *, FcPattern *)>("XftFontOpenPattern");
    // As with opening by name, this only hides the calls made inside.
    Nested n;
    return next(dpy, pattern);
}

void XftTextExtentsUtf8(Display *dpy, XftFont *pub, const FcChar8 *string, int len,
                        XGlyphInfo *extents)
{
    static auto next = real<void (*)(Display *, XftFont *, const FcChar8 *, int, XGlyphInfo *)>(
        "XftTextExtentsUtf8");
    // The bytes are copied with their length, because the text need not end in a null byte at len
    // and the caller may reuse its buffer after the call.
    if (probe.depth == 0)
        probe.measured.emplace_back(reinterpret_cast<const char *>(string),
                                    static_cast<std::size_t>(len));
    Nested n;
    next(dpy, pub, string, len, extents);
}

void XftDrawStringUtf8(XftDraw *draw, const XftColor *color, XftFont *pub, int x, int y,
                       const FcChar8 *string, int len)
{
    static auto next =
        real<void (*)(XftDraw *, const XftColor *, XftFont *, int, int, const FcChar8 *, int)>(
            "XftDrawStringUtf8");
    // Both vectors grow together, so drawnfonts[i] is the font of drawn[i].
    if (probe.depth == 0) {
        probe.drawn.emplace_back(reinterpret_cast<const char *>(string),
                                 static_cast<std::size_t>(len));
        probe.drawnfonts.push_back(pub);
    }
    Nested n;
    next(draw, color, pub, x, y, string, len);
}

} // extern "C"

namespace
{

// Size of the drawing's pixmap and of every reference pixmap, which lets whole pictures be
// compared pixel by pixel.
constexpr unsigned int surfacew = 320, surfaceh = 60;
constexpr const char *mono = "DejaVu Sans Mono:size=12";
constexpr const char *othermono = "Noto Sans Mono:size=12";
constexpr const char *colorfont = "Noto Color Emoji";
constexpr const char *badname = "DejaVu Sans Mono:size=abc"; // does not parse
// In the order the scheme is indexed: ColorFg is red and ColorBg is blue. The third color, green,
// belongs in none of the expected pictures, so any use of it shows up as a mismatch.
constexpr const char *schemenames[] = {"#ff0000", "#0000ff", "#00ff00"};
// The first two scheme colors as pixel values of a 24-bit TrueColor visual, 0xRRGGBB. They have to
// change together with schemenames.
constexpr unsigned long fgpixel = 0xff0000, bgpixel = 0x0000ff;
// Different from both scheme colors, so that painting outside a cell, or failing to paint inside
// it, can be seen.
constexpr unsigned long canvas = 0x202020; // what lies around the cells

// Characters that DejaVu Sans Mono lacks and Noto Sans Devanagari has.
constexpr char ka[] = "\xE0\xA4\x95";  // U+0915
// A second character of the same script, used to show that a fallback font already in the set is
// found without a new query.
constexpr char kha[] = "\xE0\xA4\x96"; // U+0916
// One that is wider there than the first font's missing-glyph box.
constexpr char au[] = "\xE0\xA4\x94"; // U+0914

// Encodes one code point. For U+0915 the three-byte branch gives 0xE0 | 0 = E0, 0x80 | 0x24 = A4
// and 0x80 | 0x15 = 95, the same bytes as ka above. Surrogates and values beyond U+10FFFF are not
// refused, so callers pass valid code points.
std::string utf8(char32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Code points of plane 15's private use area: no installed font has them,
// and each call gives one that this process has not used yet.
char32_t freshunusedcp()
{
    // Shared by all tests in the process, so a code point that one test has caused to be
    // remembered does not turn up in another.
    static char32_t next = 0xF0000;
    return next++;
}

// A snapshot in search order: a font appended to the set later is not in it, so take the list
// again after a call that may append one. A null set gives an empty list.
std::vector<Font *> fontlist(Font *set)
{
    std::vector<Font *> list;
    for (Font *f = set; f; f = f->next) list.push_back(f);
    return list;
}

std::vector<std::string> families(Font *set)
{
    std::vector<std::string> names;
    for (Font *f : fontlist(set)) {
        FcChar8 *family = nullptr;
        // Reads the pattern of the font that was opened, not the name that was asked for, so a
        // substituted font is noticed. The string belongs to the pattern and is copied into the
        // result.
        FcPatternGetString(f->xfont->pattern, FC_FAMILY, 0, &family);
        names.emplace_back(family ? reinterpret_cast<const char *>(family) : "?");
    }
    return names;
}

// The distance the pen moves (xOff), not the width of the ink, since that is what places the next
// run. The call passes through the wrapper above, so with depth at zero it adds an entry to
// probe.measured; compare that list before calling this.
unsigned int advance(Display *dpy, XftFont *font, const std::string &text)
{
    XGlyphInfo ext;
    XftTextExtentsUtf8(dpy, font, reinterpret_cast<const FcChar8 *>(text.data()),
                       static_cast<int>(text.size()), &ext);
    return static_cast<unsigned int>(ext.xOff);
}

struct Picture {
    unsigned int w = 0, h = 0;
    // Row by row, so pixel (x, y) is at y * w + x. Empty if the drawable could not be read, even
    // though w and h are set. The accessor does not check its range.
    std::vector<unsigned long> px;
    unsigned long at(unsigned int x, unsigned int y) const
    {
        return px[y * w + x];
    }
};

// XGetImage waits for the server's reply, so everything requested earlier on this connection has
// been drawn by then. The mask keeps the 24 color bits and drops whatever else a pixel may hold.
Picture readback(Display *dpy, Drawable d, unsigned int w, unsigned int h)
{
    Picture p{w, h, {}};
    XImage *img = XGetImage(dpy, d, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return p;
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x)
            p.px.push_back(XGetPixel(img, static_cast<int>(x), static_cast<int>(y)) & 0xffffff);
    XDestroyImage(img);
    return p;
}

// The first pixel where two pictures differ, for a readable failure.
::testing::AssertionResult samepicture(const Picture &got, const Picture &want)
{
    // Two empty pictures must not count as equal: the loops below would find no difference and
    // report success without having compared anything.
    if (got.px.size() != want.px.size() || got.px.empty())
        return ::testing::AssertionFailure() << "pictures could not be read";
    for (unsigned int y = 0; y < got.h; ++y)
        for (unsigned int x = 0; x < got.w; ++x)
            if (got.at(x, y) != want.at(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is " << std::hex << got.at(x, y)
                       << ", expected " << want.at(x, y);
    return ::testing::AssertionSuccess();
}

// One server and one connection for the whole process: Xft and Xrender keep
// per-connection caches keyed by the Display pointer that survive
// XCloseDisplay, and a later connection at the same address would inherit them.
class XEnvironment : public ::testing::Environment
{
  public:
    // Each early return leaves dpy null. The environment does not report the failure itself; every
    // fixture's SetUp then fails on the null pointer with a message.
    void SetUp() override
    {
        loadfontconfig();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/zq-drw-XXXXXX";
        if (!mkdtemp(dir)) return;
        logdir = dir;
        // Depth 24 is what makes pixel values comparable with constants such as 0xff0000.
        if (!zq::startxvfb(server, {"-screen", "0", "640x480x24"}, logdir)) return;
        dpy = XOpenDisplay(server.display.c_str());
    }

    void TearDown() override
    {
        // The connection is closed while the server is still running. In the other order Xlib
        // would find its connection broken, and its default handler for that ends the process.
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
        zq::stopxserver(server);
        std::error_code ec;
        // The error code overload does not throw, so a directory that cannot be removed does not
        // upset the end of the run.
        if (!logdir.empty()) std::filesystem::remove_all(logdir, ec);
    }

    // fontconfig loses a few bytes while it reads its configuration, once per
    // process; they are its own, so the leak checker is told to look away.
    static void loadfontconfig()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler unchecked;
#endif
        // Loading the configuration here, under the disabler, means that later Xft calls find it
        // already loaded and allocate nothing for it outside the disabled scope.
        FcInit();
    }

    std::string logdir;
    // Static, so that fixtures reach the server and the connection without holding the environment
    // object.
    static zq::XServer server;
    static Display *dpy;
};

zq::XServer XEnvironment::server;
Display *XEnvironment::dpy = nullptr;
// Registered during static initialization, and so before any test runs. gtest takes ownership of
// the object and deletes it.
[[maybe_unused]] auto *const xenvironment = ::testing::AddGlobalTestEnvironment(new XEnvironment);

// Gives each test a new Drw and GC on the shared connection. The scheme and fonts are left to the
// test, since several tests are about their absence.
class DrwTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dpy = XEnvironment::dpy;
        // A fatal failure returns from SetUp here, leaving the other members null; TearDown still
        // runs and relies on dpy to see that there is nothing to release.
        ASSERT_NE(dpy, nullptr) << "no private Xvfb to draw on";
        screen = DefaultScreen(dpy);
        root = RootWindow(dpy, screen);
        drw = drw_create(dpy, screen, root, surfacew, surfaceh);
        // Separate from the drawing's own GC, so filling and building references does not change
        // the state the library draws with.
        gc = XCreateGC(dpy, root, 0, nullptr);
        // Last, so that whatever drw_create did is not counted against the test.
        probe.reset();
    }

    void TearDown() override
    {
        if (!dpy) return;
        if (drw) drw_free(drw);
        free(scheme);
        XFreeGC(dpy, gc);
        // Waits until the server has handled every request, so an X error caused by this test is
        // raised here and not during the next one.
        XSync(dpy, False);
    }

    // Call it once per test: the fixture holds a single pointer to the array and frees it in
    // TearDown.
    void usescheme()
    {
        scheme = drw_scm_create(drw, schemenames, std::size(schemenames));
        drw_setscheme(drw, scheme);
    }

    Font *usefonts(std::vector<const char *> names)
    {
        return drw_fontset_create(drw, names.data(), names.size());
    }

    void fill(Drawable d, unsigned long pixel, unsigned int w = surfacew, unsigned int h = surfaceh)
    {
        // The foreground stays set in gc afterwards. Code that fills with gc directly has to set
        // its own color first.
        XSetForeground(dpy, gc, pixel);
        XFillRectangle(dpy, d, gc, 0, 0, w, h);
    }

    // Reads the full surface size from the current pixmap, so it cannot be used after the drawing
    // was resized to something smaller: XGetImage refuses an area beyond the pixmap.
    Picture surface()
    {
        return readback(dpy, drw->drawable, surfacew, surfaceh);
    }

    // A pixmap of the surface's size, filled with the canvas color, on which a
    // test draws what it expects the library to have drawn.
    Pixmap referencepixmap()
    {
        // The caller owns the pixmap and frees it with XFreePixmap.
        Pixmap p = XCreatePixmap(dpy, root, surfacew, surfaceh, DefaultDepth(dpy, screen));
        fill(p, canvas);
        return p;
    }

    void drawreference(Pixmap p, XftFont *font, int x, int baseline, const std::string &text,
                       const XftColor *color)
    {
        XftDraw *d =
            XftDrawCreate(dpy, p, DefaultVisual(dpy, screen), DefaultColormap(dpy, screen));
        // This goes through the wrapper too and appends to probe.drawn and probe.drawnfonts. Tests
        // therefore compare those lists before they build a reference picture.
        XftDrawStringUtf8(d, color, font, x, baseline,
                          reinterpret_cast<const FcChar8 *>(text.data()),
                          static_cast<int>(text.size()));
        XftDrawDestroy(d);
    }

    Display *dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Drw *drw = nullptr;
    GC gc = nullptr;
    Color *scheme = nullptr;
};

// ---- Rectangles, schemes, copies, cursors ----

TEST_F(DrwTest, RectFillsOrOutlinesExactlyTheArea)
{
    struct Row {
        const char *name;
        int filled, invert;
        unsigned long pixel;
    };
    constexpr Row rows[] = {
        {"filled", 1, 0, fgpixel},
        {"outline", 0, 0, fgpixel},
        {"filled inverted", 1, 1, bgpixel},
        {"outline inverted", 0, 1, bgpixel},
    };
    usescheme();
    // The square covers x 5 to 10 and y 7 to 12.
    constexpr int rx = 5, ry = 7, side = 6;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fill(drw->drawable, canvas);
        drw_rect(drw, rx, ry, side, side, row.filled, row.invert);
        Picture got = surface();
        ASSERT_FALSE(got.px.empty());
        // The scan reaches well past the square on the right and below. XDrawRectangle covers one
        // pixel more than the width and height it is given, so an outline drawn with the plain
        // size would color column 11 and row 13 and fail here.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                bool inside = x >= rx && x < rx + side && y >= ry && y < ry + side;
                // The last column and row of the border are 5 + 6 - 1 = 10 and 7 + 6 - 1 = 12, the
                // same edge as that of the filled square.
                bool border =
                    inside && (x == rx || x == rx + side - 1 || y == ry || y == ry + side - 1);
                bool painted = row.filled ? inside : border;
                ASSERT_EQ(got.at(x, y), painted ? row.pixel : canvas)
                    << "at (" << x << "," << y << ")";
            }
    }
}

TEST_F(DrwTest, RectWithoutSchemeOrAreaDrawsNothing)
{
    fill(drw->drawable, canvas);
    // Must come before usescheme(): this is the call without colors. The calls after it have a
    // scheme, so only their empty area or null drawing can stop them.
    drw_rect(drw, 0, 0, 10, 10, 1, 0);
    usescheme();
    // An outline of width 0, then one of height 0 below. The outline is the form to watch, because
    // its size is reduced by one before drawing and zero has nothing to give.
    drw_rect(drw, 20, 5, 0, 6, 0, 0);
    drw_rect(drw, 40, 5, 6, 0, 0, 0);
    drw_rect(nullptr, 0, 0, 10, 10, 1, 0);
    Pixmap want = referencepixmap();
    EXPECT_TRUE(samepicture(surface(), readback(dpy, want, surfacew, surfaceh)));
    XFreePixmap(dpy, want);
}

TEST_F(DrwTest, SchemeHoldsTheNamedColorsInOrder)
{
    // A single color is refused, as are a null list and a null drawing. The result is a null
    // pointer, and the process goes on.
    EXPECT_EQ(drw_scm_create(drw, schemenames, 1), nullptr);
    EXPECT_EQ(drw_scm_create(drw, nullptr, 3), nullptr);
    EXPECT_EQ(drw_scm_create(nullptr, schemenames, 3), nullptr);

    const char *names[] = {"#102030", "red", "#abcdef"};
    scheme = drw_scm_create(drw, names, std::size(names));
    ASSERT_NE(scheme, nullptr);
    constexpr unsigned long want[] = {0x102030, 0xff0000, 0xabcdef};
    // For #abcdef the pixel is 0xabcdef, and the 16-bit red channel shifted down by 8 must give
    // 0xab. Only the upper byte is compared, so the way 8 bits are widened to 16 does not matter.
    // "red" shows that color names work beside the # notation.
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(scheme[i].pixel, want[i]);
        // Xft's copy for text drawing: the same color, 16 bits a channel.
        EXPECT_EQ(scheme[i].color.red >> 8, (want[i] >> 16) & 0xff);
        EXPECT_EQ(scheme[i].color.green >> 8, (want[i] >> 8) & 0xff);
        EXPECT_EQ(scheme[i].color.blue >> 8, want[i] & 0xff);
        EXPECT_EQ(scheme[i].color.alpha, 0xffff);
    }
}

// A process that dies through die() leaves its fonts alive, and fontconfig
// refers to the parts of a pattern by offsets that the leak checker cannot
// follow: the dying child leaves without the exit-time leak check, keeping
// its exit status.
void skipleakcheck()
{
    // Exit handlers run in reverse order of registration, so this one runs before those registered
    // earlier, and _exit skips them. The status is passed on because the death tests check it.
    on_exit([](int status, void *) { _exit(status); }, nullptr);
}

// The dying child talks to the server over a connection of its own, so that
// the test's connection stays in step.
Drw *dyingdrw;
// The first name is valid and the two after it are not. The expected message names only
// 'nonsense', which shows that colors are allocated in order and that the first failure ends the
// process.
constexpr const char *badscheme[] = {"#000000", "nonsense", "alsonot"};

TEST_F(DrwTest, UnknownColorEndsTheProcess)
{
    const std::string display = XEnvironment::server.display;
    auto opendrw = [&display] {
        // Runs inside the child. Status 99 keeps a failed connection apart from the status 1 that
        // the tests expect from the library.
        Display *d = XOpenDisplay(display.c_str());
        if (!d) _exit(99);
        dyingdrw = drw_create(d, DefaultScreen(d), DefaultRootWindow(d), 10, 10);
    };
    // The statement runs in a child process, so dyingdrw is set only there. The pattern is
    // anchored at both ends: the message must be all that is written to stderr.
    EXPECT_EXIT(
        {
            skipleakcheck();
            opendrw();
            Color c;
            drw_clr_create(dyingdrw, &c, "no-such-colour");
        },
        ::testing::ExitedWithCode(1), "^error, cannot allocate color 'no-such-colour'\n$");
    EXPECT_EXIT(
        {
            skipleakcheck();
            opendrw();
            drw_scm_create(dyingdrw, badscheme, std::size(badscheme));
        },
        ::testing::ExitedWithCode(1), "^error, cannot allocate color 'nonsense'\n$");

    // Null arguments leave the color alone.
    Color c{};
    // An arbitrary value to recognize afterwards: if one of the calls below stored a color, it
    // would be gone.
    c.pixel = 42;
    drw_clr_create(drw, &c, nullptr);
    drw_clr_create(nullptr, &c, "red");
    drw_clr_create(drw, nullptr, "red");
    EXPECT_EQ(c.pixel, 42u);
}

// Returns true once the window has been exposed, or false when the deadline passes. Other events
// read on the way are dropped.
bool waitforexpose(Display *dpy, Window win)
{
    zq::Deadline until = zq::deadline();
    XEvent ev;
    for (;;) {
        // Emptying Xlib's queue comes before poll, because an event already read into the queue no
        // longer makes the socket readable. XPending also sends buffered requests, so the map
        // request reaches the server before the wait.
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (ev.type == Expose && ev.xexpose.window == win) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - zq::Clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        // The result is not needed: after data, a timeout or an interruption the loop looks at the
        // queue again and works out the time left.
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

TEST_F(DrwTest, MapCopiesTheStripToTheSamePlaceOfTheWindow)
{
    XSetWindowAttributes wa{};
    // Keeps a window manager from moving or resizing the window. The black background gives the
    // area outside the strip a known value of 0.
    wa.override_redirect = True;
    wa.background_pixel = 0;
    wa.event_mask = ExposureMask;
    Window win =
        XCreateWindow(dpy, root, 0, 0, surfacew, surfaceh, 0, CopyFromParent, CopyFromParent,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &wa);
    XMapWindow(dpy, win);
    // The window must be on the screen before anything is copied to it: reading an unmapped window
    // is an X error, and the server paints the background when the window appears.
    ASSERT_TRUE(waitforexpose(dpy, win));

    usescheme();
    fill(drw->drawable, canvas);
    // Covers x 30 to 37 and y 10 to 14, inside the strip of x 20 to 59 and y 5 to 24 that is
    // copied below.
    drw_rect(drw, 30, 10, 8, 5, 1, 0);
    drw_rect(drw, 100, 10, 8, 5, 1, 0); // outside the copied strip
    constexpr int sx = 20, sy = 5;
    constexpr unsigned int sw = 40, sh = 20;
    drw_map(drw, win, sx, sy, sw, sh);

    Picture pix = surface();
    Picture got = readback(dpy, win, surfacew, surfaceh);
    ASSERT_FALSE(got.px.empty());
    for (unsigned int y = 0; y < surfaceh; ++y)
        for (unsigned int x = 0; x < surfacew; ++x) {
            bool instrip = x >= sx && x < sx + sw && y >= sy && y < sy + sh;
            // The canvas color 0x202020 differs from the window's background 0, so a strip that is
            // shifted or has the wrong size fails at its edges, not only at the rectangle.
            ASSERT_EQ(got.at(x, y), instrip ? pix.at(x, y) : 0ul) << "at (" << x << "," << y << ")";
        }
    // Makes sure that the copied strip held the rectangle; the loop alone would also pass if
    // nothing had been drawn in the pixmap.
    EXPECT_EQ(got.at(30, 10), fgpixel);
    XDestroyWindow(dpy, win);
}

TEST_F(DrwTest, ResizeReplacesThePixmapAndCursorsAreCreated)
{
    Drawable old = drw->drawable;
    // Even an unchanged size gives a new pixmap. A drawable remembered from before the call is
    // stale, so read drw->drawable again after each resize.
    drw_resize(drw, surfacew, surfaceh);
    EXPECT_NE(drw->drawable, old);
    drw_resize(drw, 100, 20);
    EXPECT_EQ(drw->width, 100u);
    EXPECT_EQ(drw->height, 20u);
    Window r;
    int x, y;
    unsigned int w = 0, h = 0, bw, depth;
    // Asks the server for the real size, since the width and height in the struct could be updated
    // without the pixmap following.
    ASSERT_TRUE(XGetGeometry(dpy, drw->drawable, &r, &x, &y, &w, &h, &bw, &depth));
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 20u);
    EXPECT_EQ(depth, static_cast<unsigned int>(DefaultDepth(dpy, screen)));
    drw_resize(nullptr, 1, 1);

    EXPECT_EQ(drw_cur_create(nullptr, XC_left_ptr), nullptr);
    DrwCursor *cur = drw_cur_create(drw, XC_fleur);
    ASSERT_NE(cur, nullptr);
    EXPECT_NE(cur->xcursor, 0u);
    drw_cur_free(drw, cur);
    drw_cur_free(drw, nullptr);
    // Brings any X error from creating or freeing the cursor into this test.
    XSync(dpy, False);
}

// ---- Font sets ----

TEST_F(DrwTest, FontsetKeepsTheNamesThatOpenInOrder)
{
    struct Row {
        const char *name;
        std::vector<const char *> names;
        std::vector<std::string> families;
        std::string messages;
    };
    const std::string badmsg =
        std::string("error, cannot load font from name: '") + badname + "'\n";
    // Names are tried from last to first, which shows in the order of the messages, yet the set
    // keeps the order of the list. In the first row the name that fails is skipped and the fonts
    // around it are linked together.
    const Row rows[] = {
        {"second fails",
         {mono, badname, othermono},
         {"DejaVu Sans Mono", "Noto Sans Mono"},
         badmsg},
        {"all fail, messages last name first",
         {badname, "Noto Sans Mono:size=x"},
         {},
         "error, cannot load font from name: 'Noto Sans Mono:size=x'\n" + badmsg},
        {"color font left out silently",
         {mono, colorfont, othermono},
         {"DejaVu Sans Mono", "Noto Sans Mono"},
         ""},
        {"only a color font", {colorfont}, {}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        drw->fontset = nullptr;
        ::testing::internal::CaptureStderr();
        Font *set = usefonts(row.names);
        std::string messages = ::testing::internal::GetCapturedStderr();
        // The set is returned and also installed in the drawing, so either pointer leads to the
        // same list.
        EXPECT_EQ(drw->fontset, set);
        EXPECT_EQ(families(set), row.families);
        EXPECT_EQ(messages, row.messages);
        for (Font *f : fontlist(set)) {
            // Fonts opened by name keep their pattern, which a later search for a fallback font
            // needs as its starting point. A font added by such a search has none.
            EXPECT_NE(f->pattern, nullptr);
            EXPECT_EQ(f->height, static_cast<unsigned int>(f->xfont->ascent + f->xfont->descent));
        }
        drw_fontset_free(set);
        // The fonts have just been freed, and the drawing must not keep pointing at them when the
        // next row or TearDown uses it.
        drw->fontset = nullptr;
    }

    const char *names[] = {mono};
    EXPECT_EQ(drw_fontset_create(nullptr, names, 1), nullptr);
    EXPECT_EQ(drw_fontset_create(drw, nullptr, 1), nullptr);
}

// ---- Measuring ----

TEST_F(DrwTest, MeasuredWidthsAgreeWithXft)
{
    Font *set = usefonts({mono});
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(drw_fontset_getwidth(drw, ""), 0u);
    EXPECT_EQ(drw_fontset_getwidth(drw, nullptr), 0u);
    EXPECT_EQ(drw_fontset_getwidth(nullptr, "abc"), 0u);
    // The last text mixes one-, two- and three-byte characters, so a width counted per byte would
    // come out too large.
    for (const char *text : {"a", "Hello, world", "tag 9 []= [M]", "caf\xC3\xA9 \xE2\x82\xAC"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(drw_fontset_getwidth(drw, text), advance(dpy, set->xfont, text));
    }

    unsigned int w = 0, h = 0;
    // The length is in bytes and the text may go on after it: only "ab" is measured here.
    drw_font_getexts(set, "abc", 2, &w, &h);
    EXPECT_EQ(w, advance(dpy, set->xfont, "ab"));
    EXPECT_EQ(h, set->height);
    // Both results are optional; a caller may pass null for the ones it does not want.
    drw_font_getexts(set, "abc", 3, nullptr, nullptr);
}

TEST_F(DrwTest, MeasuringWithALimitStopsAfterTheFirstCharacterThatDoesNotFit)
{
    Font *set = usefonts({mono});
    ASSERT_NE(set, nullptr);
    const unsigned int cw = advance(dpy, set->xfont, "a");
    const unsigned int full = 6 * cw;
    ASSERT_GT(cw, 1u);
    struct Row {
        const char *name;
        unsigned int n, text, clamp;
    };
    // If cw were 10, a limit of 25 lets "a" and "b" reach 20, and "c" takes the width to 30, where
    // measuring stops. drw_text then returns 30, the character that crossed the limit included,
    // while the clamped width is 25. With a limit of 60 the whole text fits and both give 60.
    const Row rows[] = {
        {"no room", 0, 0, 0},
        {"half a character", cw / 2, cw, cw / 2},
        {"two and a half", 2 * cw + cw / 2, 3 * cw, 2 * cw + cw / 2},
        {"exactly", full, full, full},
        {"one pixel short", full - 1, full, full - 1},
        {"plenty", 100 * cw, full, full},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With x, y, w and h all zero drw_text only measures, and its last argument is the limit
        // instead of the inverted flag. The row without room is therefore checked through the
        // clamped function alone.
        if (row.n) {
            EXPECT_EQ(static_cast<unsigned int>(
                          drw_text(drw, 0, 0, 0, 0, 0, "abcdef", static_cast<int>(row.n))),
                      row.text);
        }
        EXPECT_EQ(drw_fontset_getwidth_clamp(drw, "abcdef", row.n), row.clamp);
    }
    EXPECT_EQ(drw_fontset_getwidth_clamp(nullptr, "abcdef", 10), 0u);
    EXPECT_EQ(drw_fontset_getwidth_clamp(drw, nullptr, 10), 0u);
}

TEST_F(DrwTest, Utf8DecodingPicksCodePointAndLength)
{
    struct Row {
        const char *name;
        const char *text;
        std::vector<FcChar32> codepoints;
        std::vector<std::string> characters; // as measured
    };
    // Each invalid sequence, however long, is measured as one U+FFFD.
    const std::string fffd = "\xEF\xBF\xBD";
    // An invalid sequence ends where a valid byte begins: E2 followed by "A" gives U+FFFD and then
    // a separate "A". Some literals are split because a hex escape takes in every hex digit that
    // follows, so "\xE2A" would be read as one number.
    const Row rows[] = {
        {"byte 0xFF", "\xFF", {0xFFFD}, {fffd}},
        {"lone continuation byte", "\x80", {0xFFFD}, {fffd}},
        {"overlong pair", "\xC0\x80", {0xFFFD}, {fffd}},
        {"overlong triple", "\xE0\x80\xAF", {0xFFFD}, {fffd}},
        {"surrogate", "\xED\xA0\x80", {0xFFFD}, {fffd}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD}, {fffd}},
        {"lead byte before the end", "\xF0", {0xFFFD}, {fffd}},
        {"two of three bytes before the end", "\xE2\x82", {0xFFFD}, {fffd}},
        {"lead byte before ASCII",
         "\xE2"
         "A",
         {0xFFFD, 'A'},
         {fffd, "A"}},
        {"bad byte between letters",
         "a\xFF"
         "b",
         {'a', 0xFFFD, 'b'},
         {"a", fffd, "b"}},
        {"two bytes", "\xC3\xA9", {0xE9}, {"\xC3\xA9"}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}, {"\xE2\x82\xAC"}},
    };
    Font *set = usefonts({mono});
    ASSERT_NE(set, nullptr);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Needed for each row: the advance() calls at the end of the previous one were recorded as
        // well.
        probe.reset();
        unsigned int width = drw_fontset_getwidth(drw, row.text);
        EXPECT_EQ(probe.lookups, row.codepoints);
        EXPECT_EQ(probe.measured, row.characters);
        // The first font has a glyph for every code point expected here, U+FFFD included, so no
        // search for another font may start.
        EXPECT_EQ(probe.matches, 0);
        unsigned int sum = 0;
        for (const std::string &c : row.characters) sum += advance(dpy, set->xfont, c);
        EXPECT_EQ(width, sum);
    }
    EXPECT_EQ(fontlist(set).size(), 1u);
}

// ---- Fallback fonts and the cache of code points without a font ----

TEST_F(DrwTest, FallbackFontIsAppendedOnceAndFoundAgain)
{
    Font *set = usefonts({mono});
    ASSERT_NE(set, nullptr);
    // The test rests on this: if the first font had the glyph, no fallback font would be looked
    // for.
    ASSERT_FALSE(XftCharExists(dpy, set->xfont, 0x915));

    unsigned int width = drw_fontset_getwidth(drw, (std::string("a") + ka).c_str());
    std::vector<Font *> fonts = fontlist(set);
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(probe.matches, 1);
    Font *fallback = fonts[1];
    // A font found by a search has no pattern, so it cannot serve as the start of another search.
    // FallbackSearchNeedsAFirstFontWithAName covers what happens then.
    EXPECT_EQ(fallback->pattern, nullptr);
    EXPECT_TRUE(XftCharExists(dpy, fallback->xfont, 0x915));
    EXPECT_EQ(width, advance(dpy, set->xfont, "a") + advance(dpy, fallback->xfont, ka));

    // Another call, and another character of the same script, need no query.
    probe.reset();
    EXPECT_EQ(drw_fontset_getwidth(drw, ka), advance(dpy, fallback->xfont, ka));
    // The "b" after a Devanagari character is measured in the first font again: each character is
    // looked up from the start of the set, not from the font used last.
    EXPECT_EQ(drw_fontset_getwidth(drw, (std::string(kha) + "b").c_str()),
              advance(dpy, fallback->xfont, kha) + advance(dpy, set->xfont, "b"));
    EXPECT_EQ(probe.matches, 0);
    EXPECT_EQ(fontlist(set).size(), 2u);

    // Drawn: one run per font, each with its own font, side by side.
    usescheme();
    fill(drw->drawable, canvas);
    probe.reset();
    const std::string text = std::string("ab") + ka + kha + "c";
    constexpr int x = 10, y = 5;
    constexpr unsigned int w = 200, h = 30;
    // The result is the right edge of the cell, 10 + 200 = 210, whatever the width of the text.
    EXPECT_EQ(drw_text(drw, x, y, w, h, 0, text.c_str(), 0), static_cast<int>(x + w));
    // Five characters make three runs, because neighbors that share a font are drawn with one
    // call.
    EXPECT_EQ(probe.drawn, (std::vector<std::string>{"ab", std::string(ka) + kha, "c"}));
    EXPECT_EQ(probe.drawnfonts, (std::vector<XftFont *>{set->xfont, fallback->xfont, set->xfont}));
    EXPECT_EQ(probe.matches, 0);

    Pixmap want = referencepixmap();
    XSetForeground(dpy, gc, bgpixel);
    XFillRectangle(dpy, want, gc, x, y, w, h);
    int pen = x;
    auto baseline = [&](Font *f) {
        // Each run is centered by the height of its own font, so two fonts in one text may have
        // different baselines. The casts keep the difference signed.
        return y + (static_cast<int>(h) - static_cast<int>(f->height)) / 2 + f->xfont->ascent;
    };
    drawreference(want, set->xfont, pen, baseline(set), "ab", &scheme[ColorFg]);
    pen += static_cast<int>(advance(dpy, set->xfont, "ab"));
    drawreference(want, fallback->xfont, pen, baseline(fallback), std::string(ka) + kha,
                  &scheme[ColorFg]);
    pen += static_cast<int>(advance(dpy, fallback->xfont, std::string(ka) + kha));
    drawreference(want, set->xfont, pen, baseline(set), "c", &scheme[ColorFg]);
    EXPECT_TRUE(samepicture(surface(), readback(dpy, want, surfacew, surfaceh)));
    XFreePixmap(dpy, want);
}

TEST_F(DrwTest, CharacterAfterAFallbackDecisionIsMeasuredInTheFirstFont)
{
    Font *set = usefonts({mono});
    ASSERT_NE(set, nullptr);
    const std::string text = std::string("a") + au;
    const unsigned int wa = advance(dpy, set->xfont, "a");
    // Measuring stops after the first character that goes beyond the limit and includes it in the
    // result, so the result shows in which font au was measured.
    const int limit = static_cast<int>(wa) + 1; // only "a" fits
    // While the fallback font is being chosen, the character that needed it
    // is measured in the first font (as its missing-glyph box)...
    const int deciding = drw_text(drw, 0, 0, 0, 0, 0, text.c_str(), limit);
    ASSERT_EQ(fontlist(set).size(), 2u);
    XftFont *fallback = set->next->xfont;
    // If both fonts gave the same width, the two expectations below could not be told apart and
    // would prove nothing.
    ASSERT_NE(advance(dpy, set->xfont, au), advance(dpy, fallback, au));
    EXPECT_EQ(deciding, static_cast<int>(wa + advance(dpy, set->xfont, au)));
    // ...and once the fallback font is in the set, in that font.
    EXPECT_EQ(drw_text(drw, 0, 0, 0, 0, 0, text.c_str(), limit),
              static_cast<int>(wa + advance(dpy, fallback, au)));
}

TEST_F(DrwTest, CodePointWithoutFontIsQueriedAgainOnlyAfter64OtherStores)
{
    Font *set = usefonts({mono});
    ASSERT_NE(set, nullptr);
    // Measures one code point and returns how many fallback queries that took: 1 if a search was
    // made, 0 if the answer was remembered.
    auto queries = [this](char32_t cp) {
        probe.matches = 0;
        drw_fontset_getwidth(drw, utf8(cp).c_str());
        return probe.matches;
    };
    const char32_t lonely = freshunusedcp();
    EXPECT_EQ(queries(lonely), 1);
    EXPECT_EQ(queries(lonely), 0) << "remembered";
    // With lonely as store 1, these are stores 2 to 64 and the one after the next check is store
    // 65, which takes the place of lonely. The lookups of lonely in between do not save it, so
    // entries are replaced in the order they were stored and not by last use.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(queries(freshunusedcp()), 1) << "store " << i + 1;
    EXPECT_EQ(queries(lonely), 0) << "still remembered after 63 other stores";
    EXPECT_EQ(queries(freshunusedcp()), 1);
    EXPECT_EQ(queries(lonely), 1) << "overwritten by the 64th store";
    EXPECT_EQ(queries(lonely), 0) << "stored again";
    EXPECT_EQ(fontlist(set).size(), 1u) << "no font is appended for such code points";

    // Without a font for it, the character is measured in the first font.
    const std::string text = "a" + utf8(lonely) + "b";
    // Such a character still takes up room in the text, with the width that the first font gives
    // to a glyph it lacks.
    EXPECT_EQ(drw_fontset_getwidth(drw, text.c_str()), advance(dpy, set->xfont, "a") +
                                                           advance(dpy, set->xfont, utf8(lonely)) +
                                                           advance(dpy, set->xfont, "b"));
}

// Held here so that the dying child still reaches the whole set.
Font *dyingset;

TEST_F(DrwTest, FallbackSearchNeedsAFirstFontWithAName)
{
    Font *set = usefonts({mono});
    ASSERT_NE(set, nullptr);
    drw_fontset_getwidth(drw, ka);
    ASSERT_EQ(fontlist(set).size(), 2u);
    // A set that starts with the fallback font, which was opened from a pattern.
    dyingset = set;
    // The set is switched only in the child, so the test's own drawing keeps its full set for
    // TearDown. The code point has to be a fresh one: with a glyph in the set, or a remembered
    // failure, no search would start and the check would not be reached.
    EXPECT_EXIT(
        {
            skipleakcheck();
            drw_setfontset(drw, dyingset->next);
            drw_fontset_getwidth(drw, utf8(freshunusedcp()).c_str());
        },
        ::testing::ExitedWithCode(1),
        "^the first font in the cache must be loaded from a font string.\n$");
}

// ---- Drawing text ----

struct Cell {
    // A call's area in pixels. The left padding is part of w, so the text has w - leftpad to
    // itself.
    int x, y;
    unsigned int w, h, leftpad;
};

class DrwTextTest : public DrwTest
{
  protected:
    void SetUp() override
    {
        DrwTest::SetUp();
        // The assertion in the base class returns only from that function, so this one has to stop
        // by itself before it uses a drawing that was not created.
        if (HasFatalFailure()) return;
        set = usefonts({mono});
        ASSERT_NE(set, nullptr);
        usescheme();
        // These measurements are recorded in the probe after the base class has reset it. Tests
        // that compare probe lists reset it once more.
        cw = advance(dpy, set->xfont, "a");
        ew = advance(dpy, set->xfont, "...");
    }

    int baseline(const Cell &c)
    {
        // The difference is negative for a cell lower than the font: with h = height - 6 the text
        // starts 3 pixels above the cell. Unsigned arithmetic would wrap around instead.
        return c.y + (static_cast<int>(c.h) - static_cast<int>(set->height)) / 2 +
               set->xfont->ascent;
    }

    // Draws in the first font alone what the library should have drawn. The caller decides which
    // part of the text is shown and whether dots follow it; nothing here works out what fits.
    Picture expected(const Cell &c, bool invert, const std::string &shown, bool dots)
    {
        Pixmap want = referencepixmap();
        XSetForeground(dpy, gc, invert ? fgpixel : bgpixel);
        XFillRectangle(dpy, want, gc, c.x, c.y, c.w, c.h);
        const Color *color = &scheme[invert ? ColorBg : ColorFg];
        // Padding wider than the cell stops at its right edge: with x 200, w 6 and padding 10 the
        // pen is at 206, not 210.
        int pen = c.x + static_cast<int>(std::min(c.leftpad, c.w));
        if (!shown.empty()) drawreference(want, set->xfont, pen, baseline(c), shown, color);
        if (dots) {
            pen += static_cast<int>(advance(dpy, set->xfont, shown));
            drawreference(want, set->xfont, pen, baseline(c), "...", color);
        }
        Picture p = readback(dpy, want, surfacew, surfaceh);
        XFreePixmap(dpy, want);
        return p;
    }

    Font *set = nullptr;
    unsigned int cw = 0, ew = 0;
};

TEST_F(DrwTextTest, TextFitsTheCell)
{
    // One row takes 6 off the height for its cell, and the result has to stay well above zero.
    ASSERT_GT(set->height, 10u);
    struct Row {
        const char *name;
        Cell cell;
        const char *text;
        int invert;
    };
    const Row rows[] = {
        {"at the origin", {0, 0, 150, 20, 0}, "Hello, world", 0},
        {"padded", {12, 3, 150, 22, 7}, "[]= tile", 0},
        {"inverted", {30, 10, 120, 20, 4}, "selected", 1},
        {"empty text fills the cell", {40, 8, 50, 20, 5}, "", 0},
        {"cell lower than the font", {5, 20, 150, set->height - 6, 2}, "low cell", 0},
        {"padding wider than the cell", {200, 5, 6, 20, 10}, "none", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Cell &c = row.cell;
        fill(drw->drawable, canvas);
        EXPECT_EQ(drw_text(drw, c.x, c.y, c.w, c.h, c.leftpad, row.text, row.invert),
                  c.x + static_cast<int>(c.w));
        // False only for the row whose padding exceeds the cell. Its 6 pixels do not hold the dots
        // either, so just the background is expected.
        const bool fits = advance(dpy, set->xfont, row.text) + c.leftpad <= c.w;
        Picture got = surface();
        EXPECT_TRUE(samepicture(got, expected(c, row.invert, fits ? row.text : "", false)));
        // Text that fits leaves ink in the cell: the comparison is not of two
        // empty cells.
        const unsigned long cellpixel = row.invert ? fgpixel : bgpixel;
        bool inked = false;
        for (unsigned int y = c.y; y < c.y + c.h; ++y)
            for (unsigned int x = c.x; x < c.x + c.w; ++x)
                inked = inked || got.at(x, y) != cellpixel;
        EXPECT_EQ(inked, fits && *row.text);
    }
}

// Xft stops at a byte that is no UTF-8: the text is drawn and measured with
// U+FFFD in place of each invalid sequence, so nothing after it is lost.
TEST_F(DrwTextTest, InvalidSequencesAreDrawnAsReplacementCharacters)
{
    // Without this glyph in the first font, the replacement character would come from a fallback
    // font and split the text into several runs.
    ASSERT_TRUE(XftCharExists(dpy, set->xfont, 0xFFFD));
    const std::string r = "\xEF\xBF\xBD";
    struct Row {
        const char *name;
        std::string text, drawn;
    };
    // FF FE gives two replacement characters, because neither byte can begin or continue the
    // other's sequence, while E2 82 at the end is one unfinished sequence and gives one.
    const Row rows[] = {
        {"Latin-1 title", "caf\xE9 au lait", "caf" + r + " au lait"},
        {"byte 0xFF between letters",
         "a\xFF"
         "b",
         "a" + r + "b"},
        {"lone continuation byte", "\x80x", r + "x"},
        {"overlong pair", "\xC0\x80z", r + "z"},
        {"surrogate", "\xED\xA0\x80s", r + "s"},
        {"two invalid bytes in a row", "\xFF\xFEok", r + r + "ok"},
        {"cut at the end", "end\xE2\x82", "end" + r},
        {"U+FFFD itself is kept", "a" + r + "b", "a" + r + "b"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(drw_fontset_getwidth(drw, row.text.c_str()), advance(dpy, set->xfont, row.drawn));
        const Cell c{10, 5, 250, 24, 4};
        fill(drw->drawable, canvas);
        // Comes after the width check, which fills the probe as well.
        probe.reset();
        EXPECT_EQ(drw_text(drw, c.x, c.y, c.w, c.h, c.leftpad, row.text.c_str(), 0),
                  c.x + static_cast<int>(c.w));
        // A single run: replacing bytes does not break the text into pieces. This must stay ahead
        // of expected(), which draws through the same wrapper.
        EXPECT_EQ(probe.drawn, std::vector<std::string>{row.drawn});
        EXPECT_TRUE(samepicture(surface(), expected(c, false, row.drawn, false)));
    }
}

TEST_F(DrwTextTest, TooLongTextEndsInDotsWhereTheyStillFit)
{
    // The rows below are worked out with dots exactly three characters wide.
    ASSERT_EQ(ew, 3 * cw);
    const std::string text = "abcdefghij";
    struct Row {
        const char *name;
        unsigned int room; // width after the padding
        std::string shown;
        bool dots;
    };
    // If cw were 10, the text takes 100 and the dots 30. A room of 99 holds six characters and the
    // dots (90) but not seven (100), so "abcdef" is kept. A room of 60 or 69 keeps "abc", 30 holds
    // the dots alone, and 29 holds nothing, in which case no shortened text is drawn either.
    const Row rows[] = {
        {"room for all", 10 * cw, text, false},  {"one pixel short", 10 * cw - 1, "abcdef", true},
        {"six characters", 6 * cw, "abc", true}, {"almost seven", 7 * cw - 1, "abc", true},
        {"only the dots", 3 * cw, "", true},     {"not even the dots", 3 * cw - 1, "", false},
    };
    for (int invert : {0, 1})
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (invert ? ", inverted" : ""));
            // The 5 pixels added to the width are the padding, so that the room for the text is
            // exactly row.room.
            const Cell c{15, 6, 5 + row.room, 24, 5};
            fill(drw->drawable, canvas);
            probe.reset();
            EXPECT_EQ(drw_text(drw, c.x, c.y, c.w, c.h, c.leftpad, text.c_str(), invert),
                      c.x + static_cast<int>(c.w));
            // The text is drawn as one run, the dots as another.
            std::vector<std::string> runs;
            if (!row.shown.empty()) runs.push_back(row.shown);
            if (row.dots) runs.push_back("...");
            EXPECT_EQ(probe.drawn, runs);
            EXPECT_TRUE(samepicture(surface(), expected(c, invert, row.shown, row.dots)));
        }
}

TEST_F(DrwTextTest, DotsMayOverwriteTheEndOfAnEarlierRun)
{
    // The first font's run fits, the fallback run after it does not, and
    // the dots go to the last place of either run where they still fit.
    const std::string text = std::string("abcd") + ka + ka + ka;
    // Puts the fallback font into the set beforehand. While it is still being chosen, the
    // character is measured in the first font, which would change the widths this test is built
    // on.
    drw_fontset_getwidth(drw, text.c_str());
    ASSERT_EQ(fontlist(set).size(), 2u);
    XftFont *fallback = set->next->xfont;
    const unsigned int kaw = advance(dpy, fallback, ka);
    ASSERT_GT(kaw, 0u);
    // Room for "abcd" and one ka, where the text has three, so the fallback run is too long.
    const Cell c{0, 0, 4 * cw + kaw, 24, 0};
    unsigned int dotsx = 0;
    // Keeps the last character boundary from which the dots still end inside the cell. If cw were
    // 10 and kaw 8, the cell is 48 wide: dots from 10 end at 40, from 20 they would end at 50, so
    // dotsx is 10.
    for (unsigned int k = 0; k <= 4; ++k)
        if (k * cw + ew <= c.w) dotsx = k * cw;

    fill(drw->drawable, canvas);
    probe.reset();
    EXPECT_EQ(drw_text(drw, c.x, c.y, c.w, c.h, c.leftpad, text.c_str(), 0), static_cast<int>(c.w));
    // The first run is drawn in full before the second proves too long, and the dots are then
    // drawn over its end. Nothing of the fallback run appears.
    EXPECT_EQ(probe.drawn, (std::vector<std::string>{"abcd", "..."}));

    Pixmap want = referencepixmap();
    XSetForeground(dpy, gc, bgpixel);
    XFillRectangle(dpy, want, gc, c.x, c.y, c.w, c.h);
    drawreference(want, set->xfont, 0, baseline(c), "abcd", &scheme[ColorFg]);
    // The background is painted again from the dots to the right edge, or the covered letters
    // would show between them. The foreground of gc is still bgpixel, since drawreference() does
    // not use gc.
    XFillRectangle(dpy, want, gc, static_cast<int>(dotsx), c.y, c.w - dotsx, c.h);
    drawreference(want, set->xfont, static_cast<int>(dotsx), baseline(c), "...", &scheme[ColorFg]);
    EXPECT_TRUE(samepicture(surface(), readback(dpy, want, surfacew, surfaceh)))
        << "dots expected at x = " << dotsx;
    XFreePixmap(dpy, want);
}

TEST_F(DrwTextTest, NullArgumentsDrawNothing)
{
    fill(drw->drawable, canvas);
    EXPECT_EQ(drw_text(nullptr, 1, 1, 10, 10, 0, "a", 0), 0);
    EXPECT_EQ(drw_text(drw, 1, 1, 10, 10, 0, nullptr, 0), 0);
    // A width of zero with the other values set is not a request to measure, which needs all four
    // to be zero; it returns 0 and draws nothing.
    EXPECT_EQ(drw_text(drw, 1, 1, 0, 10, 0, "a", 0), 0);
    drw_setscheme(drw, nullptr);
    EXPECT_EQ(drw_text(drw, 1, 1, 10, 10, 0, "a", 0), 0);
    drw_setscheme(drw, scheme);
    // Without fonts both drawing and measuring return 0. The set stays reachable through the
    // fixture's own pointer.
    drw_setfontset(drw, nullptr);
    EXPECT_EQ(drw_text(drw, 1, 1, 10, 10, 0, "a", 0), 0);
    EXPECT_EQ(drw_fontset_getwidth(drw, "a"), 0u);
    // The fonts go back into the drawing before the test ends, so that TearDown finds it as SetUp
    // left it.
    drw_setfontset(drw, set);
    // An untouched canvas is the expected picture: not even the background of a cell may have been
    // painted.
    Pixmap want = referencepixmap();
    EXPECT_TRUE(samepicture(surface(), readback(dpy, want, surfacew, surfaceh)));
    XFreePixmap(dpy, want);
}

} // namespace
