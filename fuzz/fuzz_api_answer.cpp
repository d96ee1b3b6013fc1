// Api's reading of an answer: any status with any body gives either the answer
// (2xx) or an ApiError with a sentence to show, the body's object and the right
// offline mark; never anything else.
#include "desk/core/api/api.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

using velmora::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // Statuses 0 to 999, most of them near the ones servers send.
    const int status = (int(data[0]) << 8 | data[1]) % 1000;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    try {
        const desk::Api::Answer answer = desk::Api::decode(status, body);
        require(status >= 200 && status <= 299, "decode: only 2xx is an answer");
        require(answer.raw == body, "decode: the bytes as they came");
        require(answer.isObject || answer.object.isEmpty(), "decode: no object from a body that is none");
    } catch (const desk::ApiError& e) {
        require(status < 200 || status > 299, "decode: 2xx never fails");
        require(e.status() == status, "ApiError: the status");
        require(e.offline() == (status >= 500), "ApiError: offline exactly from 500");
        require(!e.message().trimmed().isEmpty(), "ApiError: a sentence to show");
        if (status == 401 || status == 429 || status >= 500)
            require(!e.message().contains(QLatin1Char('{')), "ApiError: fixed sentences for 401, 429 and 5xx", e.message());
    }
    return 0;
}
