#pragma once

// Shared by the fuzz targets: the Qt application object some of the code
// needs, and checks that stop the run with a message (libFuzzer keeps the input).

#include <QString>

namespace velmora::fuzz {

// Creates the QCoreApplication once (with a C.UTF-8 locale and a fixed time zone).
void initApplication();

// A broken property: prints it and aborts, so that libFuzzer saves the input.
[[noreturn]] void fail(const char* what, const QString& detail = {});

inline void require(bool holds, const char* what, const QString& detail = {})
{
    if (!holds)
        fail(what, detail);
}

} // namespace velmora::fuzz
