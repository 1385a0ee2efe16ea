#include "app/ConnectorMode.h"

#include "app/OffscreenViews.h"
#include "connector/OvraConnector.h"
#include "platform/StdoutGuard.h"

namespace ovra {

int runConnector(int argc, char** argv)
{
    int replies = StdoutGuard::protect();
    // The assistant's client passes few variables; the connector never shows a window anyway.
    return withOffscreenViews(argc, argv, [replies] {
        OvraConnector::run(replies);
        return 0;
    });
}

} // namespace ovra
