#include "fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>

namespace velmora::fuzz {

void initApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velmora-fuzz";
    static char* argv[] = { name, nullptr };
    // The code's own warnings (a damaged setting, a failing listener) are expected here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    new QCoreApplication(argc, argv);
}

void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "PROPERTY BROKEN: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace velmora::fuzz
