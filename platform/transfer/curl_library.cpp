// libcurl, loaded by the first call into it rather than at start. Linked in
// the ordinary way, it and the TLS, Kerberos, LDAP and SSH libraries behind
// it would be loaded and relocated at every start, which costs the window a
// quarter of its memory and several milliseconds before it can paint, for a
// page it may never fetch.
//
// Each function libcurl's header declares that the program calls is defined
// here and passes its call on. A function not defined here fails at link
// time, so a new call into libcurl needs its line here.

// The header's type-checking macros would rename the definitions below.
#define CURL_DISABLE_TYPECHECK
#include "platform/transfer/curl_library.h"

#include "platform/system/shared_library.h"

#include <curl/curl.h>

#include <cstdarg>

namespace fathomer {

namespace {

const SharedLibrary& library() {
    static const SharedLibrary loaded = loadSharedLibrary("libcurl.so.4", "libcurl.dll");
    return loaded;
}

template <class Function> Function find(const char* name) {
    return reinterpret_cast<Function>(sharedLibraryFunction(library().handle, name));
}

// Passes an option's value on to `real`: the value's type follows from the
// option's number, as libcurl itself reads it.
template <class Real, class Handle, class Option>
auto passOption(Real real, Handle* handle, Option option, va_list args) {
    const long number = option;
    if (number < CURLOPTTYPE_OBJECTPOINT)
        return real(handle, option, va_arg(args, long));
    if (number < CURLOPTTYPE_FUNCTIONPOINT)
        return real(handle, option, va_arg(args, void*));
    if (number < CURLOPTTYPE_OFF_T)
        return real(handle, option, va_arg(args, void (*)()));
    if (number < CURLOPTTYPE_BLOB)
        return real(handle, option, va_arg(args, curl_off_t));
    return real(handle, option, va_arg(args, void*));
}

} // namespace

QString libcurlMissing() {
    return library().error;
}

} // namespace fathomer

using fathomer::find;

// The function of that name in the loaded libcurl, looked up once.
#define FATHOMER_CURL(name) static const auto real = find<decltype(&name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
    FATHOMER_CURL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    FATHOMER_CURL(curl_easy_strerror);
    return real ? real(code) : "libcurl could not be loaded";
}

CURL* curl_easy_init() {
    FATHOMER_CURL(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* easy) {
    FATHOMER_CURL(curl_easy_cleanup);
    if (real)
        real(easy);
}

CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    FATHOMER_CURL(curl_easy_setopt);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    const CURLcode code = fathomer::passOption(real, easy, option, args);
    va_end(args);
    return code;
}

CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    FATHOMER_CURL(curl_easy_getinfo);
    if (!real)
        return CURLE_FAILED_INIT;
    // Every piece of information is written through a pointer.
    va_list args;
    va_start(args, info);
    const CURLcode code = real(easy, info, va_arg(args, void*));
    va_end(args);
    return code;
}

CURLM* curl_multi_init() {
    FATHOMER_CURL(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    FATHOMER_CURL(curl_multi_cleanup);
    return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    FATHOMER_CURL(curl_multi_add_handle);
    return real ? real(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    FATHOMER_CURL(curl_multi_remove_handle);
    return real ? real(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    FATHOMER_CURL(curl_multi_perform);
    return real ? real(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd* extra, unsigned int count,
                          int timeoutMs, int* ready) {
    FATHOMER_CURL(curl_multi_poll);
    return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    FATHOMER_CURL(curl_multi_wakeup);
    return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    FATHOMER_CURL(curl_multi_setopt);
    if (!real)
        return CURLM_BAD_HANDLE;
    va_list args;
    va_start(args, option);
    const CURLMcode code = fathomer::passOption(real, multi, option, args);
    va_end(args);
    return code;
}

CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int events, int* running) {
    FATHOMER_CURL(curl_multi_socket_action);
    return real ? real(multi, socket, events, running) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    FATHOMER_CURL(curl_multi_info_read);
    return real ? real(multi, left) : nullptr;
}

void curl_free(void* p) {
    FATHOMER_CURL(curl_free);
    if (real)
        real(p);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    FATHOMER_CURL(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    FATHOMER_CURL(curl_slist_free_all);
    if (real)
        real(list);
}

CURLU* curl_url() {
    FATHOMER_CURL(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    FATHOMER_CURL(curl_url_cleanup);
    if (real)
        real(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    FATHOMER_CURL(curl_url_set);
    return real ? real(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    FATHOMER_CURL(curl_url_get);
    return real ? real(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

} // extern "C"
