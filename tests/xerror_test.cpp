// The X error policy: BadWindow from any request and eight pairs of request
// and error pass silently; any other error prints the fatal line and ends
// the manager with status 1. The manager runs with a preloaded library that
// makes its own connection draw the error when the root's WM_NAME asks for
// it, and logs every error that reaches the manager's handler.

#include "harness.h"

#include <X11/Xproto.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

struct Row {
    const char *name; // also the provocation: "<request> <error>"
    int request, error;
    bool fatal;
};

const Row rows[] = {
    {"MapWindow BadWindow", X_MapWindow, BadWindow, false},
    {"SetInputFocus BadMatch", X_SetInputFocus, BadMatch, false},
    {"PolyText8 BadDrawable", X_PolyText8, BadDrawable, false},
    {"PolyFillRectangle BadDrawable", X_PolyFillRectangle, BadDrawable, false},
    {"PolySegment BadDrawable", X_PolySegment, BadDrawable, false},
    {"ConfigureWindow BadMatch", X_ConfigureWindow, BadMatch, false},
    {"GrabButton BadAccess", X_GrabButton, BadAccess, false},
    {"GrabKey BadAccess", X_GrabKey, BadAccess, false},
    {"CopyArea BadDrawable", X_CopyArea, BadDrawable, false},
    // An ignored request with another error, an ignored error from another
    // request, and neither.
    {"CopyArea BadMatch", X_CopyArea, BadMatch, true},
    {"ConfigureWindow BadValue", X_ConfigureWindow, BadValue, true},
    {"GetGeometry BadDrawable", X_GetGeometry, BadDrawable, true},
    {"ChangeWindowAttributes BadAccess", X_ChangeWindowAttributes, BadAccess, true},
    {"ChangeProperty BadAtom", X_ChangeProperty, BadAtom, true},
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class XErrors : public SingleScreen, public ::testing::WithParamInterface<Row>
{
  protected:
    std::vector<std::string> managerenv() const override
    {
        return {"ZQ_XERROR_LOG=" + logfile()};
    }
    std::vector<std::string> managerpreload() const override
    {
        return {ZQ_PRELOAD_XERRORS};
    }
    std::string logfile() const
    {
        return dir + "/xerrors.log";
    }
    std::string logged()
    {
        std::string all;
        if (FILE *f = fopen(logfile().c_str(), "r")) {
            char buf[256];
            for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
            fclose(f);
        }
        return all;
    }
};

TEST_P(XErrors, IgnoredOrFatal)
{
    const Row &row = GetParam();
    const std::string pair = std::to_string(row.request) + " " + std::to_string(row.error) + "\n";
    ASSERT_EQ(logged(), "") << "errors before the provocation";
    if (row.fatal) {
        // Xlib's own description follows the fatal line.
        for (const char *line : {"zolt-quov: fatal error:", "failed request", "output stream"})
            allowstderr(line);
    }

    x.settext(x.root, "WM_NAME", "STRING", std::string("provoke ") + row.name);
    if (row.fatal) {
        EXPECT_EQ(waitmanagerexit(), 1);
        const std::string err = managerstderr();
        const std::string fatal =
            "zolt-quov: fatal error: request code=" + std::to_string(row.request) +
            ", error code=" + std::to_string(row.error) + "\n";
        EXPECT_EQ(err.substr(0, fatal.size()), fatal) << err;
        EXPECT_NE(err.find("X Error of failed request"), std::string::npos) << err;
    } else {
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(managerstderr().find("fatal error"), std::string::npos) << managerstderr();
        // Still at work.
        Window w = x.open();
        EXPECT_EQ(x.clientlist(), std::vector<Window>{w});
    }
    EXPECT_EQ(logged(), pair) << "the error did not reach the manager's handler";
}

std::string rowname(const ::testing::TestParamInfo<Row> &info)
{
    std::string name = info.param.name;
    for (char &c : name)
        if (c == ' ') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Policy, XErrors, ::testing::ValuesIn(rows), rowname);

} // namespace
