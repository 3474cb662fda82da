#pragma once
// Owners for libcurl's handles and C files, so every path out of a transfer releases them.
#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace boxdeck {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using UniqueFile = std::unique_ptr<std::FILE, FileClose>;

// libcurl's process-wide set-up, once, before the first handle.
void EnsureCurlInitialised();

}  // namespace boxdeck
