/*
 * Defines the window manager's settings as constant tables: fonts, colors, programs to start,
 * tags, window rules, layouts, and key and button bindings. Most tables are file-local arrays seen
 * from outside through a span, so their length follows the rows; layouts and autostart have no
 * span and are ended by null entries instead. Each binding row pairs a function with the Arg to
 * hand it, and the member of the union set in the row has to be the one that function reads.
 */
#include "zolt-quov.h"

#include <X11/keysym.h>

#include <iterator>

// Order matters: drw_fontset_create() keeps it, and the first font that loads becomes the one
// drw_text() tries first and the pattern for fallback fonts.
static const char *const fontnames[] = {"monospace:size=10"};
const std::span<const char *const> fonts{fontnames};

// The names are mere labels and no longer describe the values: col_gray1 is a dark red and
// col_cyan a full red. col_cyan fills both the background and the border of the selected scheme,
// so changing it changes both.
static const char col_gray1[] = "#800000";
static const char col_gray2[] = "#444444";
static const char col_gray3[] = "#bbbbbb";
static const char col_gray4[] = "#eeeeee";
static const char col_cyan[] = "#ff0000";
// clang-format off
const char *const colors[2][3] = {
    //                fg         bg         border
    /* SchemeNormal   */ {col_gray3, col_gray1, col_gray2},
    /* SchemeSelected */ {col_gray4, col_cyan,  col_cyan},
};
// clang-format on

const char *const autostart[] = {
    "tikker",
    nullptr,
    nullptr,
};

// A tag's position is its bit in the tag masks: "1" is 1u << 0 and "9" is 1u << 8, the bit the
// Firefox rule uses. A tag added here also needs a TAGKEYS row to be reachable by its own key.
static const char *const tagnames[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
const std::span<const char *const> tags{tagnames};

// clang-format off
static const Rule ruletable[] = {
    // class      instance  title    tags      floating  monitor
    {"Gimp",      nullptr,  nullptr, 0,        1,        -1},
    {"Firefox",   nullptr,  nullptr, 1u << 8,  0,        -1},
};
// clang-format on
const std::span<const Rule> rules{ruletable};

// The second row has a null function too, so only the null symbol marks the end of the list.
const Layout layouts[] = {
    {"[]=", tile},
    {"><>", nullptr},
    {"[M]", monocle},
    {nullptr, nullptr},
};

// Argument vectors, each ended by nullptr. They stand above the binding tables because the rows
// there hold their addresses. Entries with "/bin/sh", "-c" leave the splitting of the command into
// words to the shell.
static const char *const pikracmd[] = {"pikra_run", nullptr};
static const char *const termcmd[] = {"tirn", nullptr};
static const char *const fishcmd[] = {"/bin/sh", "-c", "termite -e fish", nullptr};
static const char *const tirnshcmd[] = {"/bin/sh", "-c", "tirn", nullptr};

// The first three key rows name Mod1Mask directly, so changing this does not move them.
#define MODKEY Mod4Mask
// clang-format off
#define TAGKEYS(KEY, TAG) \
    {MODKEY,                           KEY, view,       {.ui = 1u << (TAG)}}, \
    {MODKEY | ControlMask,             KEY, toggleview, {.ui = 1u << (TAG)}}, \
    {MODKEY | ShiftMask,               KEY, tag,        {.ui = 1u << (TAG)}}, \
    {MODKEY | ControlMask | ShiftMask, KEY, toggletag,  {.ui = 1u << (TAG)}},

// TAGKEYS brings its own trailing comma and makes four rows, so its uses stand without commas. The
// 20 rows before them, 9 × 4 from the macro and the quit row make the 57 asserted below; adding or
// removing a row means changing that number too.
static const Key keytable[] = {
    // modifier              key           function         argument
    {Mod1Mask,               XK_q,         spawn,           {.v = pikracmd}},
    {Mod1Mask,               XK_Return,    spawn,           {.v = fishcmd}},
    {Mod1Mask | ShiftMask,   XK_Return,    spawn,           {.v = tirnshcmd}},
    {MODKEY,                 XK_b,         togglebar,       {0}},
    {MODKEY,                 XK_j,         focusstack,      {.i = +1}},
    {MODKEY,                 XK_k,         focusstack,      {.i = -1}},
    {MODKEY,                 XK_i,         incnmaster,      {.i = +1}},
    {MODKEY,                 XK_d,         incnmaster,      {.i = -1}},
    {MODKEY,                 XK_h,         setmfact,        {.f = -0.05f}},
    {MODKEY,                 XK_l,         setmfact,        {.f = +0.05f}},
    {MODKEY,                 XK_Return,    zoom,            {0}},
    {MODKEY,                 XK_Tab,       view,            {0}},
    {MODKEY,                 XK_c,         killclient,      {0}},
    {MODKEY | ShiftMask,     XK_a,         togglefloating,  {0}},
    {MODKEY,                 XK_0,         view,            {.ui = ~0u}},
    {MODKEY | ShiftMask,     XK_0,         tag,             {.ui = ~0u}},
    {MODKEY,                 XK_comma,     focusmon,        {.i = -1}},
    {MODKEY,                 XK_period,    focusmon,        {.i = +1}},
    {MODKEY | ShiftMask,     XK_comma,     tagmon,          {.i = -1}},
    {MODKEY | ShiftMask,     XK_period,    tagmon,          {.i = +1}},
    TAGKEYS(XK_1, 0)
    TAGKEYS(XK_2, 1)
    TAGKEYS(XK_3, 2)
    TAGKEYS(XK_4, 3)
    TAGKEYS(XK_5, 4)
    TAGKEYS(XK_6, 5)
    TAGKEYS(XK_7, 6)
    TAGKEYS(XK_8, 7)
    TAGKEYS(XK_9, 8)
    {MODKEY | ShiftMask,     XK_e,         quit,            {0}},
};
// clang-format on
static_assert(std::size(keytable) == 57);
const std::span<const Key> keys{keytable};

// clang-format off
static const Button buttontable[] = {
    // click         mask     button   function         argument
    {ClickLayout,    0,       Button1, cyclelayout,     {.i = +1}},
    {ClickLayout,    0,       Button3, cyclelayout,     {.i = -1}},
    {ClickTitle,     0,       Button2, zoom,            {0}},
    {ClickStatus,    0,       Button2, spawn,           {.v = termcmd}},
    {ClickClient,    MODKEY,  Button1, movemouse,       {0}},
    {ClickClient,    MODKEY,  Button2, togglefloating,  {0}},
    {ClickClient,    MODKEY,  Button3, resizemouse,     {0}},
    {ClickTags,      0,       Button1, view,            {0}},
    {ClickTags,      0,       Button3, toggleview,      {0}},
    {ClickTags,      MODKEY,  Button1, tag,             {0}},
    {ClickTags,      MODKEY,  Button3, toggletag,       {0}},
};
// clang-format on
const std::span<const Button> buttons{buttontable};
