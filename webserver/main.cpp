#include "framework/SystemLoggerSingleton.h"
#include "framework/UnitRoot.h"
#include "webserver/WebServer.h"

int main(int argc, char** argv)
{
    // A unit simulated on a PC keeps its log lines on standard error, not in the PC's syslog.
    if (UnitRoot::isSet())
        SystemLoggerSingleton::Instance().setForeground(true);
    return WebServer(argc, argv).run();
}
