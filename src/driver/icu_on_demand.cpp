// The executable loads ICU the first time a script needs a Unicode property or a case mapping,
// not at start-up: ICU and the C++ runtime it brings take longer to load and relocate than a
// short script takes to run, and most scripts never leave ASCII. These definitions stand in for
// the few ICU functions the interpreter calls and forward to the library's own. The tests and
// fuzz targets link ICU directly.
#include "support/dynamic_library.hpp"
#include "support/output.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <dlfcn.h>
#include <string>

// The names as the library exports them: the headers add the version ("u_charType_72").
#define MARROW_TEXT(x) #x
#define MARROW_EXPANDED_TEXT(x) MARROW_TEXT(x)

namespace {

void* library() {
    static void* const handle = [] {
        const char* name = "libicuuc.so." MARROW_EXPANDED_TEXT(U_ICU_VERSION_MAJOR_NUM);
        void* loaded = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (loaded == nullptr)
            marrow::fail_process(std::string("Failed to load Unicode support: ") + dlerror());
        return loaded;
    }();
    return handle;
}

template <class Function> Function look_up(const char* name) {
    Function function;
    if (!marrow::look_up(library(), function, name))
        marrow::fail_process(std::string("Failed to load Unicode support: ") + dlerror());
    return function;
}

} // namespace

#define MARROW_FORWARD(name, ...)                                                                  \
    static const auto real = look_up<decltype(&name)>(MARROW_EXPANDED_TEXT(name));                 \
    return real(__VA_ARGS__)

U_CAPI UBool U_EXPORT2 u_hasBinaryProperty(UChar32 c, UProperty which) {
    MARROW_FORWARD(u_hasBinaryProperty, c, which);
}

U_CAPI int8_t U_EXPORT2 u_charType(UChar32 c) {
    MARROW_FORWARD(u_charType, c);
}

U_CAPI UBool U_EXPORT2 u_isUWhiteSpace(UChar32 c) {
    MARROW_FORWARD(u_isUWhiteSpace, c);
}

U_CAPI UBool U_EXPORT2 u_isprint(UChar32 c) {
    MARROW_FORWARD(u_isprint, c);
}

U_CAPI UChar* U_EXPORT2 u_strFromUTF8WithSub(UChar* dest, int32_t destCapacity,
                                             int32_t* pDestLength, const char* src,
                                             int32_t srcLength, UChar32 subchar,
                                             int32_t* pNumSubstitutions, UErrorCode* pErrorCode) {
    MARROW_FORWARD(u_strFromUTF8WithSub, dest, destCapacity, pDestLength, src, srcLength, subchar,
                   pNumSubstitutions, pErrorCode);
}

U_CAPI char* U_EXPORT2 u_strToUTF8WithSub(char* dest, int32_t destCapacity, int32_t* pDestLength,
                                          const UChar* src, int32_t srcLength, UChar32 subchar,
                                          int32_t* pNumSubstitutions, UErrorCode* pErrorCode) {
    MARROW_FORWARD(u_strToUTF8WithSub, dest, destCapacity, pDestLength, src, srcLength, subchar,
                   pNumSubstitutions, pErrorCode);
}

U_CAPI int32_t U_EXPORT2 u_strToUpper(UChar* dest, int32_t destCapacity, const UChar* src,
                                      int32_t srcLength, const char* locale,
                                      UErrorCode* pErrorCode) {
    MARROW_FORWARD(u_strToUpper, dest, destCapacity, src, srcLength, locale, pErrorCode);
}

U_CAPI int32_t U_EXPORT2 u_strToLower(UChar* dest, int32_t destCapacity, const UChar* src,
                                      int32_t srcLength, const char* locale,
                                      UErrorCode* pErrorCode) {
    MARROW_FORWARD(u_strToLower, dest, destCapacity, src, srcLength, locale, pErrorCode);
}
