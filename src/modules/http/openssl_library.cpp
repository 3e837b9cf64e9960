/*
 * Opens libssl at run time and fills one table of function pointers, which every caller then
 * shares. The work happens inside the initializer of a function-local static, so the first call
 * does it and later calls only read the stored pointer. The outcome is all or nothing: callers get
 * a complete table or null.
 */
#include "modules/http/openssl_library.hpp"

#include "support/dynamic_library.hpp"

namespace marrow::http {

const OpenSsl* openssl() {
    // C++ runs this initializer once even when threads race to it. A null result is stored as
    // well, so a failed load is not tried again.
    static const OpenSsl* loaded = []() -> const OpenSsl* {
        // libcrypto comes with libssl; dlsym finds its functions through libssl's handle.
        void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        // Static, because its address outlives the lambda. The handle is not closed, which keeps
        // these pointers valid.
        static OpenSsl s;
        // The chain stops at the first failed lookup. A new member of OpenSsl needs its own lookup
        // here, or it stays null in a table reported as complete.
        const bool ok =
            look_up(library, s.TLS_client_method, "TLS_client_method") &&
            look_up(library, s.SSL_CTX_new, "SSL_CTX_new") &&
            look_up(library, s.SSL_CTX_free, "SSL_CTX_free") &&
            look_up(library, s.SSL_CTX_set_default_verify_paths,
                    "SSL_CTX_set_default_verify_paths") &&
            look_up(library, s.SSL_CTX_set_verify, "SSL_CTX_set_verify") &&
            look_up(library, s.SSL_CTX_ctrl, "SSL_CTX_ctrl") &&
            look_up(library, s.SSL_new, "SSL_new") && look_up(library, s.SSL_free, "SSL_free") &&
            look_up(library, s.SSL_set_fd, "SSL_set_fd") &&
            look_up(library, s.SSL_ctrl, "SSL_ctrl") &&
            look_up(library, s.SSL_get0_param, "SSL_get0_param") &&
            look_up(library, s.SSL_connect, "SSL_connect") &&
            look_up(library, s.SSL_get_error, "SSL_get_error") &&
            look_up(library, s.SSL_get_verify_result, "SSL_get_verify_result") &&
            look_up(library, s.SSL_read_ex, "SSL_read_ex") &&
            look_up(library, s.SSL_write_ex, "SSL_write_ex") &&
            look_up(library, s.X509_VERIFY_PARAM_set1_host, "X509_VERIFY_PARAM_set1_host") &&
            look_up(library, s.X509_VERIFY_PARAM_set1_ip_asc, "X509_VERIFY_PARAM_set1_ip_asc") &&
            look_up(library, s.X509_verify_cert_error_string, "X509_verify_cert_error_string") &&
            look_up(library, s.ERR_get_error, "ERR_get_error") &&
            look_up(library, s.ERR_peek_error, "ERR_peek_error") &&
            look_up(library, s.ERR_clear_error, "ERR_clear_error") &&
            look_up(library, s.ERR_reason_error_string, "ERR_reason_error_string");
        return ok ? &s : nullptr;
    }();
    return loaded;
}

} // namespace marrow::http
