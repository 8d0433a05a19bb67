// Which names may stand in emitted C as a parameter or the function's name.
//
// One table holds every word that already means something to a C compiler
// reading the emitted text after `#include <math.h>`: the keywords, the
// macros, types and functions math.h declares (ISO C, POSIX and the GNU
// extensions glibc enables by default), and the library functions GCC
// treats as built-ins, whose redefinition with another type does not
// compile. Identifiers reserved to the implementation (two leading
// underscores, or an underscore and a capital) are refused by rule.
#include <algorithm>
#include <array>
#include <string>

#include "core/horner/horner.hpp"

namespace vantorel::horner {
namespace {

enum class Meaning : std::uint8_t {
  Keyword,
  Macro,     // a macro of math.h: the preprocessor replaces the name
  Type,      // a typedef of math.h
  Function,  // declared by math.h: the name and, with `kFloatForms`, its f and l forms
  Library,   // another library function GCC knows as a built-in
};
constexpr std::uint8_t kFloatForms = 1;

struct Reserved {
  std::string_view name;
  Meaning meaning;
  std::uint8_t forms = 0;
};

using M = Meaning;
constexpr Reserved kReserved[] = {
    // Keywords of C23 and the underscored forms of earlier standards, and asm.
    {"_Alignas", M::Keyword}, {"_Alignof", M::Keyword}, {"_Atomic", M::Keyword},
    {"_BitInt", M::Keyword}, {"_Bool", M::Keyword}, {"_Complex", M::Keyword},
    {"_Decimal128", M::Keyword}, {"_Decimal32", M::Keyword}, {"_Decimal64", M::Keyword},
    {"_Generic", M::Keyword}, {"_Imaginary", M::Keyword}, {"_Noreturn", M::Keyword},
    {"_Static_assert", M::Keyword}, {"_Thread_local", M::Keyword}, {"alignas", M::Keyword},
    {"alignof", M::Keyword}, {"asm", M::Keyword}, {"auto", M::Keyword}, {"bool", M::Keyword},
    {"break", M::Keyword}, {"case", M::Keyword}, {"char", M::Keyword}, {"const", M::Keyword},
    {"constexpr", M::Keyword}, {"continue", M::Keyword}, {"default", M::Keyword},
    {"do", M::Keyword}, {"double", M::Keyword}, {"else", M::Keyword}, {"enum", M::Keyword},
    {"extern", M::Keyword}, {"false", M::Keyword}, {"float", M::Keyword}, {"for", M::Keyword},
    {"goto", M::Keyword}, {"if", M::Keyword}, {"inline", M::Keyword}, {"int", M::Keyword},
    {"long", M::Keyword}, {"nullptr", M::Keyword}, {"register", M::Keyword},
    {"restrict", M::Keyword}, {"return", M::Keyword}, {"short", M::Keyword},
    {"signed", M::Keyword}, {"sizeof", M::Keyword}, {"static", M::Keyword},
    {"static_assert", M::Keyword}, {"struct", M::Keyword}, {"switch", M::Keyword},
    {"thread_local", M::Keyword}, {"true", M::Keyword}, {"typedef", M::Keyword},
    {"typeof", M::Keyword}, {"typeof_unqual", M::Keyword}, {"union", M::Keyword},
    {"unsigned", M::Keyword}, {"void", M::Keyword}, {"volatile", M::Keyword},
    {"while", M::Keyword},
    // math.h macros.
    {"NAN", M::Macro}, {"INFINITY", M::Macro}, {"HUGE_VAL", M::Macro}, {"HUGE_VALF", M::Macro},
    {"HUGE_VALL", M::Macro}, {"HUGE", M::Macro}, {"MAXFLOAT", M::Macro},
    {"FP_INFINITE", M::Macro}, {"FP_NAN", M::Macro}, {"FP_NORMAL", M::Macro},
    {"FP_SUBNORMAL", M::Macro}, {"FP_ZERO", M::Macro}, {"FP_FAST_FMA", M::Macro},
    {"FP_FAST_FMAF", M::Macro}, {"FP_FAST_FMAL", M::Macro}, {"FP_ILOGB0", M::Macro},
    {"FP_ILOGBNAN", M::Macro}, {"MATH_ERRNO", M::Macro}, {"MATH_ERREXCEPT", M::Macro},
    {"math_errhandling", M::Macro}, {"fpclassify", M::Macro}, {"isfinite", M::Macro},
    {"isinf", M::Macro}, {"isnan", M::Macro}, {"isnormal", M::Macro}, {"signbit", M::Macro},
    {"isgreater", M::Macro}, {"isgreaterequal", M::Macro}, {"isless", M::Macro},
    {"islessequal", M::Macro}, {"islessgreater", M::Macro}, {"isunordered", M::Macro},
    {"M_E", M::Macro}, {"M_LOG2E", M::Macro}, {"M_LOG10E", M::Macro}, {"M_LN2", M::Macro},
    {"M_LN10", M::Macro}, {"M_PI", M::Macro}, {"M_PI_2", M::Macro}, {"M_PI_4", M::Macro},
    {"M_1_PI", M::Macro}, {"M_2_PI", M::Macro}, {"M_2_SQRTPI", M::Macro},
    {"M_SQRT2", M::Macro}, {"M_SQRT1_2", M::Macro},
    // math.h types.
    {"float_t", M::Type}, {"double_t", M::Type},
    // math.h functions of ISO C, each with its f and l forms.
    {"acos", M::Function, kFloatForms}, {"asin", M::Function, kFloatForms},
    {"atan", M::Function, kFloatForms}, {"atan2", M::Function, kFloatForms},
    {"cos", M::Function, kFloatForms}, {"sin", M::Function, kFloatForms},
    {"tan", M::Function, kFloatForms}, {"acosh", M::Function, kFloatForms},
    {"asinh", M::Function, kFloatForms}, {"atanh", M::Function, kFloatForms},
    {"cosh", M::Function, kFloatForms}, {"sinh", M::Function, kFloatForms},
    {"tanh", M::Function, kFloatForms}, {"exp", M::Function, kFloatForms},
    {"exp2", M::Function, kFloatForms}, {"expm1", M::Function, kFloatForms},
    {"frexp", M::Function, kFloatForms}, {"ilogb", M::Function, kFloatForms},
    {"ldexp", M::Function, kFloatForms}, {"log", M::Function, kFloatForms},
    {"log10", M::Function, kFloatForms}, {"log1p", M::Function, kFloatForms},
    {"log2", M::Function, kFloatForms}, {"logb", M::Function, kFloatForms},
    {"modf", M::Function, kFloatForms}, {"scalbn", M::Function, kFloatForms},
    {"scalbln", M::Function, kFloatForms}, {"cbrt", M::Function, kFloatForms},
    {"fabs", M::Function, kFloatForms}, {"hypot", M::Function, kFloatForms},
    {"pow", M::Function, kFloatForms}, {"sqrt", M::Function, kFloatForms},
    {"erf", M::Function, kFloatForms}, {"erfc", M::Function, kFloatForms},
    {"lgamma", M::Function, kFloatForms}, {"tgamma", M::Function, kFloatForms},
    {"ceil", M::Function, kFloatForms}, {"floor", M::Function, kFloatForms},
    {"nearbyint", M::Function, kFloatForms}, {"rint", M::Function, kFloatForms},
    {"lrint", M::Function, kFloatForms}, {"llrint", M::Function, kFloatForms},
    {"round", M::Function, kFloatForms}, {"lround", M::Function, kFloatForms},
    {"llround", M::Function, kFloatForms}, {"trunc", M::Function, kFloatForms},
    {"fmod", M::Function, kFloatForms}, {"remainder", M::Function, kFloatForms},
    {"remquo", M::Function, kFloatForms}, {"copysign", M::Function, kFloatForms},
    {"nan", M::Function, kFloatForms}, {"nextafter", M::Function, kFloatForms},
    {"nexttoward", M::Function, kFloatForms}, {"fdim", M::Function, kFloatForms},
    {"fmax", M::Function, kFloatForms}, {"fmin", M::Function, kFloatForms},
    {"fma", M::Function, kFloatForms},
    // math.h functions of POSIX and GNU.
    {"j0", M::Function, kFloatForms}, {"j1", M::Function, kFloatForms},
    {"jn", M::Function, kFloatForms}, {"y0", M::Function, kFloatForms},
    {"y1", M::Function, kFloatForms}, {"yn", M::Function, kFloatForms},
    {"gamma", M::Function, kFloatForms}, {"lgamma_r", M::Function, kFloatForms},
    {"exp10", M::Function, kFloatForms}, {"pow10", M::Function, kFloatForms},
    {"sincos", M::Function, kFloatForms}, {"drem", M::Function, kFloatForms},
    {"finite", M::Function, kFloatForms}, {"significand", M::Function, kFloatForms},
    {"scalb", M::Function, kFloatForms}, {"signgam", M::Function},
    // Complex functions GCC knows as built-ins even without complex.h.
    {"cabs", M::Library, kFloatForms}, {"cacos", M::Library, kFloatForms},
    {"cacosh", M::Library, kFloatForms}, {"carg", M::Library, kFloatForms},
    {"casin", M::Library, kFloatForms}, {"casinh", M::Library, kFloatForms},
    {"catan", M::Library, kFloatForms}, {"catanh", M::Library, kFloatForms},
    {"ccos", M::Library, kFloatForms}, {"ccosh", M::Library, kFloatForms},
    {"cexp", M::Library, kFloatForms}, {"cimag", M::Library, kFloatForms},
    {"clog", M::Library, kFloatForms}, {"conj", M::Library, kFloatForms},
    {"cpow", M::Library, kFloatForms}, {"cproj", M::Library, kFloatForms},
    {"creal", M::Library, kFloatForms}, {"csin", M::Library, kFloatForms},
    {"csinh", M::Library, kFloatForms}, {"csqrt", M::Library, kFloatForms},
    {"ctan", M::Library, kFloatForms}, {"ctanh", M::Library, kFloatForms},
    // The program's entry and library functions GCC knows as built-ins.
    {"main", M::Library}, {"abs", M::Library}, {"labs", M::Library}, {"llabs", M::Library},
    {"imaxabs", M::Library}, {"exit", M::Library}, {"abort", M::Library},
    {"_Exit", M::Library}, {"malloc", M::Library}, {"calloc", M::Library},
    {"realloc", M::Library}, {"free", M::Library}, {"alloca", M::Library},
    {"printf", M::Library}, {"fprintf", M::Library}, {"sprintf", M::Library},
    {"snprintf", M::Library}, {"vprintf", M::Library}, {"vfprintf", M::Library},
    {"vsprintf", M::Library}, {"vsnprintf", M::Library}, {"scanf", M::Library},
    {"fscanf", M::Library}, {"sscanf", M::Library}, {"vscanf", M::Library},
    {"vfscanf", M::Library}, {"vsscanf", M::Library}, {"puts", M::Library},
    {"putchar", M::Library}, {"fputs", M::Library}, {"fputc", M::Library},
    {"fwrite", M::Library}, {"memcpy", M::Library}, {"memmove", M::Library},
    {"memset", M::Library}, {"memcmp", M::Library}, {"memchr", M::Library},
    {"mempcpy", M::Library}, {"strlen", M::Library}, {"strnlen", M::Library},
    {"strcpy", M::Library}, {"strncpy", M::Library}, {"stpcpy", M::Library},
    {"stpncpy", M::Library}, {"strcat", M::Library}, {"strncat", M::Library},
    {"strcmp", M::Library}, {"strncmp", M::Library}, {"strcasecmp", M::Library},
    {"strncasecmp", M::Library}, {"strchr", M::Library}, {"strrchr", M::Library},
    {"strstr", M::Library}, {"strspn", M::Library}, {"strcspn", M::Library},
    {"strpbrk", M::Library}, {"strdup", M::Library}, {"strndup", M::Library},
    {"strfmon", M::Library}, {"strftime", M::Library}, {"bzero", M::Library},
    {"bcmp", M::Library}, {"bcopy", M::Library}, {"index", M::Library},
    {"rindex", M::Library}, {"ffs", M::Library}, {"ffsl", M::Library}, {"ffsll", M::Library},
    {"isalnum", M::Library}, {"isalpha", M::Library}, {"isascii", M::Library},
    {"isblank", M::Library}, {"iscntrl", M::Library}, {"isdigit", M::Library},
    {"isgraph", M::Library}, {"islower", M::Library}, {"isprint", M::Library},
    {"ispunct", M::Library}, {"isspace", M::Library}, {"isupper", M::Library},
    {"isxdigit", M::Library}, {"tolower", M::Library}, {"toupper", M::Library},
    {"toascii", M::Library}, {"iswalnum", M::Library}, {"iswalpha", M::Library},
    {"iswblank", M::Library}, {"iswcntrl", M::Library}, {"iswdigit", M::Library},
    {"iswgraph", M::Library}, {"iswlower", M::Library}, {"iswprint", M::Library},
    {"iswpunct", M::Library}, {"iswspace", M::Library}, {"iswupper", M::Library},
    {"iswxdigit", M::Library}, {"towlower", M::Library}, {"towupper", M::Library},
    {"execl", M::Library}, {"execle", M::Library}, {"execlp", M::Library},
    {"execv", M::Library}, {"execve", M::Library}, {"execvp", M::Library},
    {"fork", M::Library}, {"dcgettext", M::Library}, {"dgettext", M::Library},
    {"gettext", M::Library}, {"signbitf", M::Library}, {"signbitl", M::Library},
    {"strcoll", M::Library}, {"strxfrm", M::Library},
};

bool float_form_of(std::string_view name, std::string_view base) {
  return name.size() == base.size() + 1 && name.starts_with(base) &&
         (name.back() == 'f' || name.back() == 'l');
}

const Reserved* reserved_entry(std::string_view name) {
  for (const Reserved& r : kReserved)
    if (r.name == name || (r.forms == kFloatForms && float_form_of(name, r.name))) return &r;
  return nullptr;
}

std::string_view meaning_text(Meaning m) {
  switch (m) {
    case Meaning::Keyword: return "a C keyword";
    case Meaning::Macro: return "a macro of math.h";
    case Meaning::Type: return "a type of math.h";
    case Meaning::Function: return "a function math.h declares";
    case Meaning::Library: return "a C library function or main";
  }
  return {};
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ascii_alnum(char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::string> c_identifier_error(std::string_view role, std::string_view name) {
  const std::string who = std::string(role);
  if (name.size() > kMaxCNameBytes)
    return who + " must be at most " + std::to_string(kMaxCNameBytes) + " bytes long (got " +
           std::to_string(name.size()) + ")";
  const bool shaped = !name.empty() && ascii_alpha(name.front()) &&
                      std::all_of(name.begin(), name.end(), ascii_alnum);
  const std::string quoted = "'" + std::string(name) + "'";
  if (!shaped) return who + " must be a C identifier ([A-Za-z_][A-Za-z0-9_]*), got " + quoted;
  if (const Reserved* r = reserved_entry(name))
    return who + " must not be " + std::string(meaning_text(r->meaning)) + ", got " + quoted;
  // Names with two leading underscores or an underscore and a capital belong
  // to the implementation everywhere; a function name with any leading
  // underscore is reserved at file scope.
  const bool implementation = name.size() >= 2 && name[0] == '_' &&
                              (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'));
  if (implementation || (role == "fn_name" && name[0] == '_'))
    return who + " must not be an identifier C reserves for the implementation, got " + quoted;
  return std::nullopt;
}

}  // namespace vantorel::horner
