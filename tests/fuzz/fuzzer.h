#pragma once

// A seeded protocol fuzzer on the tests' harness. Four client connections do
// random sequences of hostile operations against the real manager (windows,
// properties, configure requests, client messages, forged events, dying
// connections, keys, clicks and drags through XTest); after every batch the
// manager's state is checked through the protocol. A seed and a number of
// operations replay a run exactly, as far as the X server's own timing
// allows. How to run it: tests/fuzz/README.md.

#include "harness.h"

#include <signal.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zq::fuzz
{

struct Settings {
    std::uint64_t seed = 1;
    int batches = 30;    // checked batches once the manager runs
    int batchsize = 150; // operations per batch
    int startops = 30;   // operations on the display before the manager starts
    long replay = 0;     // stop after this many operations; 0 runs every batch
    std::string mix;     // the weights of the operation kinds, see README.md
    bool verbose = false;
};

struct Outcome {
    long operations = 0; // those before the manager started included
    int batches = 0;     // batches that passed every check
    std::string kind;    // of the finding; empty when there is none
    std::string report;  // the finding with its seed and its operations
};

// Reads a mix such as "all,-forge-mapping,click=10". Returns an error
// message, or an empty string when the mix is good.
std::string checkmix(const std::string &mix);

// The names of the operation kinds and their default weights, one a line.
std::string kindtable();

// What the fuzzer needs of the fixture it runs in.
class Host
{
  public:
    virtual ~Host() = default;
    virtual Connection &testconnection() = 0;
    virtual Connection &newconnection() = 0;
    virtual bool launchmanager() = 0;
    virtual bool manageralive() = 0;
    virtual std::string managerstate() = 0;
    virtual std::string managerstderr() = 0;
    // Waits for the manager to end; its exit status, -1 when killed or late.
    virtual int managerexit() = 0;
    // After a finding: the manager is stopped and the fixture no longer
    // reports on it, the finding having said all there is.
    virtual void abandonmanager() = 0;
    // The fuzzer hits bugs of the X server as well.
    virtual bool serveralive() = 0;
    virtual std::string serverlog() = 0;
};

Outcome run(Host &host, const Settings &settings);

// The fixture of a fuzz run on one kind of server. The manager starts only
// once the run has put its first windows on the display.
template <class Server> class FuzzOn : public Server, public Host
{
  protected:
    bool startsmanager() const override
    {
        return false;
    }
    Connection &testconnection() override
    {
        return this->x;
    }
    Connection &newconnection() override
    {
        return this->connect();
    }
    bool launchmanager() override
    {
        return this->startmanager();
    }
    bool manageralive() override
    {
        return alive(this->manager);
    }
    std::string managerstate() override
    {
        return describe(this->manager);
    }
    std::string managerstderr() override
    {
        return Server::managerstderr();
    }
    int managerexit() override
    {
        return this->waitmanagerexit();
    }
    void abandonmanager() override
    {
        if (alive(this->manager)) kill(this->manager.pid, SIGKILL);
        this->waitmanagerexit();
        this->allowstderr("");
    }
    bool serveralive() override
    {
        Process &p = this->server.nested.pid > 0 ? this->server.nested : this->server.host;
        return alive(p);
    }
    std::string serverlog() override
    {
        std::ifstream in(this->server.logdir +
                         (this->server.nested.pid > 0 ? "/xephyr.log" : "/xvfb.log"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

} // namespace zq::fuzz
