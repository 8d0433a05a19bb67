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

#include "core/common/word_list.hpp"
#include "core/horner/horner.hpp"

namespace vantorel::horner {
namespace {

enum class Meaning : std::uint8_t {
  Keyword,
  Macro,     // a macro of math.h: the preprocessor replaces the name
  Type,      // a typedef of math.h
  Function,  // declared by math.h
  Library,   // another library function GCC knows as a built-in
};
// One row per kind of word: the words separated by blanks, and whether
// math.h also declares their f and l forms (sinf, sinl).
struct Reserved {
  Meaning meaning;
  bool float_forms;
  std::string_view words;
};

using M = Meaning;
constexpr Reserved kReserved[] = {
    // Keywords of C23 and the underscored forms of earlier standards, and asm.
    {M::Keyword, false,
        "_Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128 _Decimal32 _Decimal64 "
        "_Generic _Imaginary _Noreturn _Static_assert _Thread_local alignas alignof asm auto "
        "bool break case char const constexpr continue default do double else enum extern "
        "false float for goto if inline int long nullptr register restrict return short "
        "signed sizeof static static_assert struct switch thread_local true typedef typeof "
        "typeof_unqual union unsigned void volatile while"},
    // math.h macros.
    {M::Macro, false,
        "NAN INFINITY HUGE_VAL HUGE_VALF HUGE_VALL HUGE MAXFLOAT FP_INFINITE FP_NAN FP_NORMAL "
        "FP_SUBNORMAL FP_ZERO FP_FAST_FMA FP_FAST_FMAF FP_FAST_FMAL FP_ILOGB0 FP_ILOGBNAN "
        "MATH_ERRNO MATH_ERREXCEPT math_errhandling fpclassify isfinite isinf isnan isnormal "
        "signbit isgreater isgreaterequal isless islessequal islessgreater isunordered M_E "
        "M_LOG2E M_LOG10E M_LN2 M_LN10 M_PI M_PI_2 M_PI_4 M_1_PI M_2_PI M_2_SQRTPI M_SQRT2 "
        "M_SQRT1_2"},
    // math.h types.
    {M::Type, false,
        "float_t double_t"},
    // math.h functions of ISO C, each with its f and l forms.
    {M::Function, true,
        "acos asin atan atan2 cos sin tan acosh asinh atanh cosh sinh tanh exp exp2 expm1 "
        "frexp ilogb ldexp log log10 log1p log2 logb modf scalbn scalbln cbrt fabs hypot pow "
        "sqrt erf erfc lgamma tgamma ceil floor nearbyint rint lrint llrint round lround "
        "llround trunc fmod remainder remquo copysign nan nextafter nexttoward fdim fmax fmin "
        "fma"},
    // math.h functions of POSIX and GNU.
    {M::Function, true,
        "j0 j1 jn y0 y1 yn gamma lgamma_r exp10 pow10 sincos drem finite significand scalb"},
    {M::Function, false,
        "signgam"},
    // Complex functions GCC knows as built-ins even without complex.h.
    {M::Library, true,
        "cabs cacos cacosh carg casin casinh catan catanh ccos ccosh cexp cimag clog conj "
        "cpow cproj creal csin csinh csqrt ctan ctanh"},
    // The program's entry and library functions GCC knows as built-ins.
    {M::Library, false,
        "main abs labs llabs imaxabs exit abort _Exit malloc calloc realloc free alloca "
        "printf fprintf sprintf snprintf vprintf vfprintf vsprintf vsnprintf scanf fscanf "
        "sscanf vscanf vfscanf vsscanf puts putchar fputs fputc fwrite memcpy memmove memset "
        "memcmp memchr mempcpy strlen strnlen strcpy strncpy stpcpy stpncpy strcat strncat "
        "strcmp strncmp strcasecmp strncasecmp strchr strrchr strstr strspn strcspn strpbrk "
        "strdup strndup strfmon strftime bzero bcmp bcopy index rindex ffs ffsl ffsll isalnum "
        "isalpha isascii isblank iscntrl isdigit isgraph islower isprint ispunct isspace "
        "isupper isxdigit tolower toupper toascii iswalnum iswalpha iswblank iswcntrl "
        "iswdigit iswgraph iswlower iswprint iswpunct iswspace iswupper iswxdigit towlower "
        "towupper execl execle execlp execv execve execvp fork dcgettext dgettext gettext "
        "signbitf signbitl strcoll strxfrm"},
};

bool float_form_of(std::string_view name, std::string_view base) {
  return name.size() == base.size() + 1 && name.starts_with(base) &&
         (name.back() == 'f' || name.back() == 'l');
}

const Reserved* reserved_entry(std::string_view name) {
  for (const Reserved& r : kReserved)
    if (any_word(r.words, [&](std::string_view w) { return w == name || (r.float_forms && float_form_of(name, w)); }))
      return &r;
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
