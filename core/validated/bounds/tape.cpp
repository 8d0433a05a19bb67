// The compiled integrand: compilation of the DAG, the series recurrences and
// the two panel bounds.
//
// Series are in the panel's normalised variable t, x = c + r·t, so the k-th
// coefficient of f is f⁽ᵏ⁾·rᵏ/k!. Run at the point t = 0, the program gives
// the Taylor polynomial of degree n − 1; run with c replaced by the ball of
// the whole panel, its n-th coefficient encloses f⁽ⁿ⁾(ξ)·rⁿ/n! for every ξ of
// the panel, so f(c + r·t) − p(t) = h(t)·tⁿ with h(t) in that ball, and on
// each side of t = 0, where tⁿ keeps one sign, ∫ h·tⁿ = h(ξ)·∫ tⁿ.
#include "core/validated/bounds/tape.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::bounds {
namespace {

constexpr std::size_t kMaxDepth = 256;
constexpr std::int64_t kMaxExponent = 1 << 20;

// Bounds of a − b for doubles, exact (TwoSum recovers the rounding error).
double sub_down(double a, double b) {
  const double s = a - b, bb = s - a, e = (a - (s - bb)) + (-b - bb);
  return e >= 0.0 ? s : std::nextafter(s, -INFINITY);
}
double sub_up(double a, double b) {
  const double s = a - b, bb = s - a, e = (a - (s - bb)) + (-b - bb);
  return e <= 0.0 ? s : std::nextafter(s, INFINITY);
}
DBall difference(double a, double b) {
  const double l = sub_down(a, b), h = sub_up(a, b);
  return l == h ? DBall::point(l) : DBall::from_bounds(l, h);
}

// Σ_{j=j0}^{j1} a[j]·b[k − j] as one ball (j1 ≤ k; an empty range is an
// exact 0): the midpoints' dot product in floating point, whose error is at
// most (n + 1)·u times the sum of the products' magnitudes in any order of
// the additions, and the radius terms summed alongside; the factor after
// them covers the roundings of both sums. Four partial sums of each kind
// keep the additions from waiting on one another.
DBall dot(const DBall* a, const DBall* b, std::size_t k, std::size_t j0, std::size_t j1) {
  if (j0 > j1) return {};
  double s[4] = {}, mag[4] = {}, rad[4] = {};
  auto term = [&](std::size_t u, std::size_t j) {
    const DBall &x = a[j], &y = b[k - j];
    const double p = x.m * y.m;
    s[u] += p;
    mag[u] += std::fabs(p);
    rad[u] += std::fabs(x.m) * y.r + x.r * (std::fabs(y.m) + y.r);
  };
  std::size_t j = j0;
  for (; j + 3 <= j1; j += 4) {
    term(0, j);
    term(1, j + 1);
    term(2, j + 2);
    term(3, j + 3);
  }
  for (; j <= j1; ++j) term(0, j);
  const double S = (s[0] + s[1]) + (s[2] + s[3]);
  const double M = (mag[0] + mag[1]) + (mag[2] + mag[3]);
  const double R = (rad[0] + rad[1]) + (rad[2] + rad[3]);
  const double n = static_cast<double>(j1 - j0 + 1);
  const double err = (R + (n + 2.0) * DBall::kUnit * M) * (1.0 + (2.0 * n + 8.0) * DBall::kUnit);
  return {S, DBall::up(err + DBall::kUnit * std::fabs(S))};
}

// Series are exact zeros past their degree: a polynomial argument (x, x²,
// 1 + x², 10·x) keeps the recurrences below to the few coefficients it
// has, and the product of two series to the ones that can meet.
void zero_from(DBall* o, std::size_t from, std::size_t len) {
  if (from < len) std::fill(o + from, o + len, DBall{});
}

// o = a·b to len coefficients, a and b of degrees da and db (o must alias
// neither); returns the degree of o.
std::size_t convolve(DBall* o, const DBall* a, std::size_t da, const DBall* b, std::size_t db, std::size_t len) {
  const std::size_t d = std::min(da + db, len - 1);
  for (std::size_t k = 0; k <= d; ++k) o[k] = dot(a, b, k, k > db ? k - db : 0, std::min(k, da));
  zero_from(o, d + 1, len);
  return d;
}

// Σ_{j=1}^{k} ja[j]·b[k − j] with ja[j] = j·a[j], a of degree da.
DBall weighted(const DBall* ja, std::size_t da, const DBall* b, std::size_t k) {
  return dot(ja, b, k, 1, std::min(k, da));
}

}  // namespace

struct PanelTape::Compiler {
  const ExprPool& pool;
  ExprId var;
  std::vector<Instr>& code;
  std::unordered_map<ExprId, std::uint32_t> memo{};

  std::uint32_t emit(Instr in) {
    code.push_back(in);
    return static_cast<std::uint32_t>(code.size() - 1);
  }
  std::optional<std::uint32_t> constant(const ExprData& n) {
    if (const auto* i = n.get_if<node::Integer>()) return emit({Op::Const, 0, 0, 0, 1, DBall::enclose(i->value)});
    if (const auto* q = n.get_if<node::Rational>()) return emit({Op::Const, 0, 0, 0, 1, DBall::enclose(q->value)});
    if (const auto* f = n.get_if<node::Float>()) return emit({Op::Const, 0, 0, 0, 1, DBall::enclose(f->value)});
    return std::nullopt;
  }
  static bool literal(const ExprData& n) {
    return n.get_if<node::Integer>() || n.get_if<node::Rational>() || n.get_if<node::Float>();
  }

  std::optional<std::uint32_t> node(ExprId e, std::size_t depth) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    if (depth > kMaxDepth) return std::nullopt;
    auto out = build(e, depth + 1);
    if (out) memo.emplace(e, *out);
    return out;
  }

  std::optional<std::uint32_t> build(ExprId e, std::size_t depth) {
    if (e == var) return emit({Op::Var});
    const ExprData& n = pool.node(e);
    if (literal(n)) return constant(n);
    if (n.get_if<node::Symbol>()) {
      if (pool.is_pi(e)) return emit({Op::Const, 0, 0, 0, 1, DBall::pi()});
      return std::nullopt;
    }
    if (const auto* s = n.get_if<node::Add>()) return chain(s->terms, Op::Add, depth);
    if (const auto* m = n.get_if<node::Mul>()) {
      // Numeric factors become one scaling of the product of the others.
      std::optional<DBall> scale;
      IdList rest;
      for (ExprId x : m->factors) {
        const ExprData& xn = pool.node(x);
        if (!literal(xn)) {
          rest.push_back(x);
          continue;
        }
        const DBall c = code[*constant(xn)].c;
        code.pop_back();
        scale = scale ? *scale * c : c;
      }
      if (rest.empty()) return emit({Op::Const, 0, 0, 0, 1, scale.value_or(DBall::point(1.0))});
      auto p = chain(rest, Op::Mul, depth);
      if (!p || !scale) return p;
      return emit({Op::Scale, *p, 0, 0, 1, *scale});
    }
    if (const auto* pw = n.get_if<node::Pow>()) return power(*pw, depth);
    if (const auto* f = n.get_if<node::Func>()) return func(*f, depth);
    return std::nullopt;
  }

  std::optional<std::uint32_t> chain(const IdList& xs, Op op, std::size_t depth) {
    std::optional<std::uint32_t> acc;
    for (ExprId x : xs) {
      auto c = node(x, depth);
      if (!c) return std::nullopt;
      acc = acc ? emit({op, *acc, *c}) : *c;
    }
    return acc;
  }

  std::optional<std::uint32_t> power(const node::Pow& pw, std::size_t depth) {
    const ExprData& e = pool.node(pw.exp);
    const auto* q = e.get_if<node::Rational>();
    // p/1 is the integer p.
    std::optional<BigInt> integer;
    if (const auto* i = e.get_if<node::Integer>()) integer = i->value;
    if (q && q->value.den_is_one()) integer = q->value.num();
    if (integer) {
      if (!integer->fits_i64()) return std::nullopt;
      const std::int64_t k = integer->to_i64();
      if (k == 0) return emit({Op::Const, 0, 0, 0, 1, DBall::point(1.0)});
      if (k > kMaxExponent || k < -kMaxExponent) return std::nullopt;
      auto base = node(pw.base, depth);
      if (!base) return std::nullopt;
      std::uint32_t b = *base;
      if (k < 0) b = emit({Op::Recip, b});
      const std::int64_t m = k < 0 ? -k : k;
      return m == 1 ? b : emit({Op::Powi, b, 0, m});
    }
    if (q) {
      const BigInt num = q->value.num(), den = q->value.den();
      if (!num.fits_i64() || !den.fits_i64()) return std::nullopt;
      const std::int64_t p = num.to_i64(), d = den.to_i64();
      if (p > kMaxExponent || p < -kMaxExponent || d > kMaxExponent) return std::nullopt;
      auto base = node(pw.base, depth);
      if (!base) return std::nullopt;
      if (p == 1 && d == 2) return emit({Op::Sqrt, *base});
      return emit({Op::PowRat, *base, 0, p, d});
    }
    // base^e = exp(e·log base).
    auto base = node(pw.base, depth);
    auto ex = base ? node(pw.exp, depth) : std::nullopt;
    if (!ex) return std::nullopt;
    const std::uint32_t l = emit({Op::Log, *base});
    return emit({Op::Exp, emit({Op::Mul, l, *ex})});
  }

  std::optional<std::uint32_t> func(const node::Func& f, std::size_t depth) {
    if (f.args.size() != 1) return std::nullopt;
    const FnId id = f.id == FnId::none && f.name == "ln" ? FnId::log : f.id;
    Op op;
    switch (id) {
      case FnId::exp: op = Op::Exp; break;
      case FnId::log: op = Op::Log; break;
      case FnId::sqrt: op = Op::Sqrt; break;
      case FnId::sin: op = Op::Sin; break;
      case FnId::cos: op = Op::Cos; break;
      case FnId::sinh: op = Op::Sinh; break;
      case FnId::cosh: op = Op::Cosh; break;
      case FnId::atan: op = Op::Atan; break;
      case FnId::abs: op = Op::Abs; break;
      case FnId::asin: op = Op::Asin; break;
      case FnId::acos: {  // π/2 − asin
        auto a = node(f.args[0], depth);
        if (!a) return std::nullopt;
        const std::uint32_t s = emit({Op::Scale, emit({Op::Asin, *a}), 0, 0, 1, DBall::point(-1.0)});
        return emit({Op::Add, emit({Op::Const, 0, 0, 0, 1, DBall::pi() / 2.0}), s});
      }
      case FnId::tan:
      case FnId::tanh: {
        // The quotient of the pair: sin/cos, sinh/cosh.
        auto a = node(f.args[0], depth);
        if (!a) return std::nullopt;
        const bool trig = id == FnId::tan;
        const std::uint32_t s = emit({trig ? Op::Sin : Op::Sinh, *a});
        const std::uint32_t c = emit({trig ? Op::Cos : Op::Cosh, *a});
        return emit({Op::Mul, s, emit({Op::Recip, c})});
      }
      default: return std::nullopt;
    }
    auto a = node(f.args[0], depth);
    if (!a) return std::nullopt;
    return emit({op, *a});
  }
};

std::optional<PanelTape> PanelTape::compile(ExprId f, const ExprPool& pool, ExprId var) {
  PanelTape t;
  Compiler c{pool, var, t.code_};
  if (!c.node(f, 0)) return std::nullopt;
  return t;
}

void PanelTape::reserve(std::size_t len) {
  if (len <= stride_) return;
  stride_ = len;
  coef_.assign(code_.size() * len, DBall{});
  aux_.assign(code_.size() * len, DBall{});
  degree_.assign(code_.size(), 0);
  t1_.assign(len, DBall{});
  t2_.assign(len, DBall{});
  t3_.assign(len, DBall{});
}

namespace {

using Scratch = std::vector<DBall>;

// x^p by binary powering on t2 (the base) into o, t3 holding products; a
// of degree da ≥ 1, len ≥ 2. Returns the degree of o.
std::size_t powi_series(DBall* o, const DBall* a, std::size_t da, std::int64_t p, std::size_t len, Scratch& t2,
                        Scratch& t3) {
  std::copy(a, a + len, t2.begin());
  std::size_t d2 = da, d = 0;
  bool started = false;
  for (auto k = static_cast<std::uint64_t>(p); k; k >>= 1) {
    if (k & 1u) {
      if (started) {
        d = convolve(t3.data(), o, d, t2.data(), d2, len);
        std::copy(t3.begin(), t3.begin() + static_cast<std::ptrdiff_t>(len), o);
      } else {
        std::copy(t2.begin(), t2.begin() + static_cast<std::ptrdiff_t>(len), o);
        d = d2;
        started = true;
      }
    }
    if (k > 1) {
      d2 = convolve(t3.data(), t2.data(), d2, t2.data(), d2, len);
      std::swap(t2, t3);
    }
  }
  return d;
}

// o = a^(p/q): o₀ from the q-th root, then k·a₀·o_k = Σ (p·j − q·(k − j))/q · a_j·o_(k−j).
bool powrat_series(DBall* o, const DBall* a, std::size_t da, std::int64_t p, std::int64_t q, std::size_t len,
                   bool strict) {
  const bool closed = !strict && p > 0;
  auto root = DBall::rootn(a[0], static_cast<std::uint64_t>(q), closed);
  if (!root) return false;
  DBall v = DBall::powi(*root, static_cast<std::uint64_t>(p < 0 ? -p : p));
  if (p < 0) {
    auto inv = DBall::recip(v);
    if (!inv) return false;
    v = *inv;
  }
  o[0] = v;
  if (len == 1) return true;
  auto inv = DBall::recip(a[0]);
  if (!inv) return false;
  for (std::size_t k = 1; k < len; ++k) {
    const auto K = static_cast<std::int64_t>(k);
    const auto J = static_cast<std::int64_t>(std::min(k, da));
    DBall s{};
    for (std::int64_t j = 1; j <= J; ++j) s += a[j] * o[K - j] * static_cast<double>(p * j - q * (K - j));
    o[k] = s * *inv / static_cast<double>(q * K);
  }
  return true;
}

bool log_series(DBall* o, const DBall* a, std::size_t da, std::size_t len, Scratch& t2) {
  auto l = DBall::log(a[0]);
  if (!l) return false;
  o[0] = *l;
  if (len == 1) return true;
  auto inv = DBall::recip(a[0]);
  if (!inv) return false;
  DBall* jo = t2.data();  // j·o_j
  for (std::size_t k = 1; k < len; ++k) {
    // Σ j·o_j·a_(k−j) over 1 ≤ j ≤ k − 1 and k − j ≤ da.
    const DBall s = dot(jo, a, k, std::max<std::size_t>(1, k > da ? k - da : 1), k - 1);
    o[k] = (a[k] - s / static_cast<double>(k)) * *inv;
    jo[k] = o[k] * static_cast<double>(k);
  }
  return true;
}

bool sqrt_series(DBall* o, const DBall* a, std::size_t len, bool strict) {
  auto q = DBall::sqrt(a[0], !strict);
  if (!q) return false;
  o[0] = *q;
  if (len == 1) return true;
  auto inv = DBall::recip(o[0] * 2.0);
  if (!inv) return false;
  for (std::size_t k = 1; k < len; ++k) o[k] = (a[k] - dot(o, o, k, 1, k - 1)) * *inv;
  return true;
}

// The pair (s, c) with s′ = c·a′ and c′ = ∓s·a′ (ja = j·a_j, a of degree da).
void sin_cos_series(DBall* s, DBall* c, const DBall* a, const DBall* ja, std::size_t da, std::size_t len,
                    bool trig) {
  if (trig) {
    DBall::sin_cos(a[0], s[0], c[0]);
  } else {
    s[0] = DBall::sinh(a[0]);
    c[0] = DBall::cosh(a[0]);
  }
  for (std::size_t k = 1; k < len; ++k) {
    const double K = static_cast<double>(k);
    s[k] = weighted(ja, da, c, k) / K;
    c[k] = weighted(ja, da, s, k) / (trig ? -K : K);
  }
}

// atan(a)′ = a′/(1 + a²).
bool atan_series(DBall* o, const DBall* a, std::size_t da, std::size_t len, Scratch& t2, Scratch& t3) {
  o[0] = DBall::atan(a[0]);
  if (len == 1) return true;
  DBall* d = t2.data();
  DBall* w = t3.data();
  const std::size_t dd = convolve(d, a, da, a, da, len - 1);
  d[0] = d[0] + DBall::point(1.0);
  auto inv = DBall::recip(d[0]);
  if (!inv) return false;
  for (std::size_t m = 0; m + 1 < len; ++m) {
    const DBall v = a[m + 1] * static_cast<double>(m + 1);
    w[m] = (m > 0 ? v - dot(d, w, m, 1, std::min(m, dd)) : v) * *inv;
  }
  for (std::size_t k = 1; k < len; ++k) o[k] = w[k - 1] / static_cast<double>(k);
  return true;
}

// asin(a)′ = a′/√(1 − a²); smooth only inside (−1, 1).
bool asin_series(DBall* o, const DBall* a, std::size_t da, std::size_t len, Scratch& t1, Scratch& t2,
                 Scratch& t3) {
  auto v = DBall::asin(a[0]);
  if (!v) return false;
  o[0] = *v;
  if (len == 1) return true;
  DBall* d = t2.data();
  DBall* q = t3.data();
  DBall* w = t1.data();
  convolve(d, a, da, a, da, len - 1);
  for (std::size_t m = 0; m + 1 < len; ++m) d[m] = -d[m];
  d[0] = d[0] + DBall::point(1.0);
  auto q0 = DBall::sqrt(d[0], false);
  if (!q0) return false;
  q[0] = *q0;
  auto half = DBall::recip(q[0] * 2.0), inv = DBall::recip(q[0]);
  if (!half || !inv) return false;
  for (std::size_t k = 1; k + 1 < len; ++k) q[k] = (d[k] - dot(q, q, k, 1, k - 1)) * *half;
  for (std::size_t m = 0; m + 1 < len; ++m) {
    const DBall u = a[m + 1] * static_cast<double>(m + 1);
    w[m] = (m > 0 ? u - dot(q, w, m, 1, m) : u) * *inv;
  }
  for (std::size_t k = 1; k < len; ++k) o[k] = w[k - 1] / static_cast<double>(k);
  return true;
}

// |a|: ±a where a keeps one sign; where it may vanish only its value
// (strict: none at all).
bool abs_series(DBall* o, const DBall* a, std::size_t da, std::size_t len, bool strict) {
  if (!a[0].contains_zero()) {
    const double sign = a[0].m > 0 ? 1.0 : -1.0;
    for (std::size_t k = 0; k <= std::min(da, len - 1); ++k) o[k] = {a[k].m * sign, a[k].r};
    return true;
  }
  if (strict) return false;
  o[0] = DBall::abs(a[0]);
  return len == 1;
}

}  // namespace

// One instruction to len coefficients; `d` receives the degree of o, whose
// coefficients past it are left exact zeros.
bool PanelTape::step(const Instr& in, DBall* o, DBall* aux, std::size_t len, bool strict, std::size_t& d) {
  const DBall* a = series(in.a);
  const DBall* b = series(in.b);
  const std::size_t da = degree_[in.a], db = degree_[in.b];
  switch (in.op) {
    case Op::Var:
    case Op::Const: return true;  // set by run()
    case Op::Add:
      d = std::min(std::max(da, db), len - 1);
      for (std::size_t k = 0; k <= d; ++k) o[k] = a[k] + b[k];
      zero_from(o, d + 1, len);
      return true;
    case Op::Scale:
      d = std::min(da, len - 1);
      if (in.c.r == 0.0 && (in.c.m == 1.0 || in.c.m == -1.0)) {  // exactly: a sign
        for (std::size_t k = 0; k <= d; ++k) o[k] = {a[k].m * in.c.m, a[k].r};
      } else {
        for (std::size_t k = 0; k <= d; ++k) o[k] = a[k] * in.c;
      }
      zero_from(o, d + 1, len);
      return true;
    case Op::Mul: d = convolve(o, a, da, b, db, len); return true;
    case Op::Powi:
      if (da > 0 && len > 1) {
        d = powi_series(o, a, da, in.p, len, t2_, t3_);
        // The value from the ends of the ball, not from products of it.
        o[0] = DBall::powi(a[0], static_cast<std::uint64_t>(in.p));
        return true;
      }
      break;
    default: break;
  }
  // The functions of one argument: of a constant only the value, else a
  // full series.
  const std::size_t n = da == 0 ? 1 : len;
  d = n - 1;
  bool ok = true;
  switch (in.op) {
    case Op::Recip: {
      auto w0 = DBall::recip(a[0]);
      if (!w0) return false;
      o[0] = *w0;
      for (std::size_t k = 1; k < n; ++k) o[k] = -(dot(a, o, k, 1, std::min(k, da)) * *w0);
      break;
    }
    case Op::Powi: o[0] = DBall::powi(a[0], static_cast<std::uint64_t>(in.p)); break;
    case Op::PowRat: ok = powrat_series(o, a, da, in.p, in.q, n, strict); break;
    case Op::Exp: {
      o[0] = DBall::exp(a[0]);
      const DBall* ja = scaled(a, da);
      for (std::size_t k = 1; k < n; ++k) o[k] = weighted(ja, da, o, k) / static_cast<double>(k);
      break;
    }
    case Op::Log: ok = log_series(o, a, da, n, t2_); break;
    case Op::Sqrt: ok = sqrt_series(o, a, n, strict); break;
    case Op::Sin:
    case Op::Cos:
    case Op::Sinh:
    case Op::Cosh: {
      const bool first = in.op == Op::Sin || in.op == Op::Sinh;
      sin_cos_series(first ? o : aux, first ? aux : o, a, scaled(a, da), da, n,
                     in.op == Op::Sin || in.op == Op::Cos);
      break;
    }
    case Op::Atan: ok = atan_series(o, a, da, n, t2_, t3_); break;
    case Op::Asin: ok = asin_series(o, a, da, n, t1_, t2_, t3_); break;
    case Op::Abs:
      ok = abs_series(o, a, da, n, strict);
      d = std::min(da, len - 1);
      break;
    default: return false;
  }
  if (!ok) return false;
  zero_from(o, d + 1, len);
  return true;
}

// t1 = j·x_j for 1 ≤ j ≤ dx.
const DBall* PanelTape::scaled(const DBall* x, std::size_t dx) {
  for (std::size_t j = 1; j <= dx && j < t1_.size(); ++j) t1_[j] = x[j] * static_cast<double>(j);
  return t1_.data();
}

std::size_t PanelTape::run(const DBall& x0, double r, std::size_t len, bool strict) {
  reserve(len);
  for (std::uint32_t i = 0; i < code_.size(); ++i) {
    const Instr& in = code_[i];
    DBall* o = series(i);
    std::size_t& d = degree_[i];
    if (in.op == Op::Var || in.op == Op::Const) {
      std::fill(o, o + len, DBall{});
      o[0] = in.op == Op::Var ? x0 : in.c;
      d = 0;
      if (in.op == Op::Var && len > 1) {
        o[1] = DBall::point(r);
        d = 1;
      }
    } else if (!step(in, o, partner(i), len, strict, d)) {
      return 0;
    }
    // Coefficient k of every step depends on coefficients 0 … k of its
    // arguments only: past the first value that is not finite the rest of
    // the program runs shorter, and what comes before stands.
    for (std::size_t k = 0; k <= std::min(d, len - 1); ++k)
      if (!o[k].finite()) {
        if (k == 0) return 0;
        len = k;
        d = std::min(d, len - 1);
        break;
      }
  }
  return len;
}

std::expected<PanelTape::Panel, PanelTape::Miss> PanelTape::taylor_integral(double lo, double hi,
                                                                             std::size_t n_max, double need) {
  const auto failed = std::unexpected(Miss::Failed);
  const double c = 0.5 * lo + 0.5 * hi;
  const double r = std::fmax(sub_up(hi, c), sub_up(c, lo));
  if (!(r > 0.0) || !std::isfinite(r) || n_max < 1) return failed;
  // t at the panel's ends; exactly ±1 when c is the midpoint.
  const DBall T_hi = difference(hi, c) / r, T_lo = difference(lo, c) / r;
  const std::uint32_t last = static_cast<std::uint32_t>(code_.size() - 1);
  // Every coefficient of the run over the panel bounds a remainder: the
  // n-th one that of the polynomial of degree n − 1, for each n ≤ n_max.
  const std::size_t over_panel = run(DBall{c, r}, r, n_max + 1, true);
  if (over_panel < 2) return failed;
  remainders_.assign(series(last), series(last) + over_panel);
  if (std::isfinite(need)) {
    // The remainder of order n adds about r·ρ_n·(|T_hi|ⁿ⁺¹ + |T_lo|ⁿ⁺¹)/(n + 1)
    // to the radius, ρ_n the radius of its coefficient and both |T| close
    // to 1: with half of that above need at every order the panel cannot
    // fit. (Only a choice: a panel given up is split.)
    bool hopeless = true;
    for (std::size_t n = 1; n < over_panel && hopeless; ++n)
      hopeless = r * remainders_[n].r / static_cast<double>(n + 1) > need;
    if (hopeless) return std::unexpected(Miss::TooWide);
  }
  n_max = std::min(run(DBall::point(c), r, over_panel - 1, true), over_panel - 1);
  if (n_max < 1) return failed;
  const DBall* a = series(last);
  const bool unit = T_hi.r == 0.0 && T_lo.r == 0.0 && T_hi.m == 1.0 && T_lo.m == -1.0;
  // Each n gives an enclosure; the narrowest is kept (a wide panel's
  // high-order remainders grow with the ball's overestimation, a narrow
  // panel's polynomial is done long before n_max).
  std::optional<Panel> best;
  DBall sum{};
  DBall ph = T_hi, pl = T_lo;  // T^(k+1)
  for (std::size_t k = 0; k < n_max; ++k) {
    const double K = static_cast<double>(k + 1);
    if (unit) {
      if (k % 2 == 0) sum += a[k] * 2.0 / K;  // ∫ tᵏ over [−1, 1]; odd k give 0
    } else {
      sum += a[k] * ((ph - pl) / K);
      ph = ph * T_hi;
      pl = pl * T_lo;
    }
    // The remainder h·tⁿ, n = k + 1, on each side of 0, where tⁿ keeps one sign.
    const std::size_t n = k + 1;
    const double N1 = static_cast<double>(n + 1);
    const DBall up_side = unit ? DBall::point(1.0) / N1 : ph / N1;
    const DBall down_side = unit ? DBall::point(n % 2 == 0 ? 1.0 : -1.0) / N1 : -(pl / N1);
    const DBall& B = remainders_[n];
    const DBall I = (sum + B * up_side + B * down_side) * r;
    if (!I.finite()) continue;
    if (!best || I.width() < best->integral.width()) best = Panel{I, (sum * r).width(), n};
  }
  if (!best) return failed;
  return *best;
}

std::optional<DBall> PanelTape::range(double lo, double hi) {
  const double c = 0.5 * lo + 0.5 * hi;
  const double r = std::fmax(sub_up(hi, c), sub_up(c, lo));
  if (!(r >= 0.0) || !std::isfinite(r)) return std::nullopt;
  if (!run(DBall{c, r}, r, 1, false)) return std::nullopt;
  return series(static_cast<std::uint32_t>(code_.size() - 1))[0];
}

std::optional<DBall> PanelTape::range_integral(double lo, double hi) {
  auto R = range(lo, hi);
  if (!R) return std::nullopt;
  const DBall I = difference(hi, lo) * *R;
  return I.finite() ? std::optional<DBall>(I) : std::nullopt;
}

}  // namespace vantorel::bounds
