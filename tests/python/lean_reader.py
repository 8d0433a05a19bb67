"""A small reader of the Lean terms the certificates print, into SymPy.

It knows the printed fragment only: numerals, names (a dotted name of a
Mathlib function is that function), casts "(e : ℝ)" and "(e : ℕ)", the
operators + - * / ^ and ⁻¹, application by juxtaposition and
"fun t : ℕ => e". ``statement(text)`` finds the identity a certificate
states and returns it as a pair of SymPy expressions (or, for a limit, the
function, variable, point and limit).
"""
import re

import sympy

_FUNCTIONS = {
    "Real.sin": sympy.sin, "Real.cos": sympy.cos, "Real.exp": sympy.exp, "Real.log": sympy.log,
    "Real.arctan": sympy.atan, "Real.sqrt": sympy.sqrt, "Nat.factorial": sympy.factorial,
}
_TOKEN = re.compile(r"\s*(\d+|[A-Za-z_α-ωΑ-Ω][\w'.]*|⁻¹|=>|:=|\.\.|[-+*/^(),:=∈ℝℕ{}ᶜ∫∑∏]|\S)")


def tokens(text):
    out, i = [], 0
    while i < len(text):
        m = _TOKEN.match(text, i)
        if not m:
            break
        out.append(m.group(1))
        i = m.end()
    return out


# What `ring` sees: every function application and every inverse an atom
# of its own (ring knows neither exp 0 = 1 nor x * x⁻¹ = 1).
_OPAQUE = {name: sympy.Function("F_" + name.replace(".", "_")) for name in _FUNCTIONS}
_INVERSE = sympy.Function("Inv")


class Reader:
    def __init__(self, text, symbols=None, opaque=False):
        self.toks = tokens(text)
        self.i = 0
        self.symbols = {} if symbols is None else symbols
        self.functions = _OPAQUE if opaque else _FUNCTIONS
        self.opaque = opaque

    def peek(self, k=0):
        return self.toks[self.i + k] if self.i + k < len(self.toks) else None

    def take(self, expected=None):
        t = self.peek()
        if expected is not None and t != expected:
            raise ValueError(f"expected {expected!r}, found {t!r} at token {self.i}")
        self.i += 1
        return t

    def symbol(self, name):
        if name not in self.symbols:
            self.symbols[name] = sympy.Symbol(name, positive=True)
        return self.symbols[name]

    # expr := prod (("+" | "-") prod)*
    def expr(self):
        value = self.prod()
        while self.peek() in ("+", "-"):
            value = value + self.prod() if self.take() == "+" else value - self.prod()
        return value

    def prod(self):
        value = self.unary()
        while self.peek() in ("*", "/"):
            value = value * self.unary() if self.take() == "*" else value / self.unary()
        return value

    def unary(self):
        if self.peek() == "-":
            self.take()
            return -self.unary()
        base = self.application()
        if self.peek() == "^":
            self.take()
            return base ** self.unary()
        return base

    def application(self):
        head = self.postfix()
        while callable(head) and not isinstance(head, sympy.Basic) or isinstance(head, sympy.Lambda):
            head = head(self.postfix())
        return head

    def postfix(self):
        value = self.atom()
        while self.peek() == "⁻¹":
            self.take()
            value = _INVERSE(value) if self.opaque and not value.is_number else 1 / value
        return value

    def atom(self):
        t = self.take()
        if t.isdigit():
            return sympy.Integer(t)
        if t == "(":
            if self.peek() == "fun":
                return self.function()
            value = self.expr()
            if self.peek() == ":":
                self.take()
                self.take()  # ℝ or ℕ
            self.take(")")
            return value
        if t in self.functions:
            return self.functions[t]
        if t == "pi":
            return sympy.pi
        if re.match(r"[A-Za-z_α-ωΑ-Ω]", t):
            return self.symbol(t)
        raise ValueError(f"unexpected token {t!r}")

    def function(self):
        self.take("fun")
        name = self.take()
        if self.peek() == ":":
            self.take()
            self.take()
        self.take("=>")
        bound = sympy.Symbol(name, integer=True, nonnegative=True)
        saved = self.symbols.get(name)
        self.symbols[name] = bound
        body = self.expr()
        if saved is None:
            del self.symbols[name]
        else:
            self.symbols[name] = saved
        self.take(")")
        return sympy.Lambda(bound, body)


def _line(text, start):
    return next(line for line in text.split("\n") if line.lstrip().startswith(start))


def _statement_lines(text):
    """The statement of the first example: its lines up to ':= by' or ':='."""
    lines = text.split("\n")
    i = next(j for j, line in enumerate(lines) if line.startswith("example"))
    out = []
    for line in lines[i:]:
        out.append(line)
        if line.rstrip().endswith(":= by") or line.rstrip().endswith(":="):
            break
    joined = " ".join(out)
    joined = joined[joined.index(":", joined.index("example") + 7 + _binders_length(joined)) + 1:]
    return joined.rsplit(":=", 1)[0]


def _binders_length(line):
    """The length of the binders "(a : ℝ) (ha : 0 < a) " after "example"."""
    rest = line[len("example"):]
    depth, i = 0, 0
    while i < len(rest):
        c = rest[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == ":" and depth == 0:
            return i
        i += 1
    return i


def integral_identity(text):
    """(integrand, variable, lower, upper, value) of a definite-integral file."""
    r = Reader(_statement_lines(text))
    r.take("∫")
    x = r.symbol(r.take())
    r.take("in")
    lo = r.atom()
    r.take("..")
    hi = r.atom()
    r.take(",")
    f = r.expr()
    r.take("=")
    return f, x, lo, hi, r.expr()


def antiderivative_identity(text):
    """(integrand, variable, antiderivative) from the header of an FTC file."""
    line = _line(text, "-- ∫ ")[len("-- ∫ "):]
    m = re.match(r"(.*) d(\S+) = (.*)$", line)
    syms = {}
    f = Reader(m.group(1), syms).expr()
    x = Reader(m.group(2), syms).expr()
    F = Reader(m.group(3), syms).expr()
    return f, x, F


def _over_icc(stmt, operator):
    """(body, index, lower, upper, value) of "{operator} k ∈ Icc lo hi, body = value"."""
    r = Reader(stmt)
    r.take(operator)
    name = r.take()
    k = sympy.Symbol("k", integer=True, nonnegative=True)
    r.symbols[name] = r.symbols["k"] = k  # "_k" binds a summand free of k
    r.take("∈")
    r.take("Icc")
    lo = r.atom()
    hi = r.atom()
    r.take(",")
    body = r.expr()
    r.take("=")
    return body, k, lo, hi, r.expr()


def sum_identity(text):
    """For a definite sum (summand, index, lower, upper, value); for an
    indefinite one the two sides of G(k+1) − G(k) = F(k) and k."""
    stmt = _statement_lines(text)
    if "∑" in stmt:
        return _over_icc(stmt, "∑")
    k = sympy.Symbol("k", integer=True, nonnegative=True)
    r = Reader(stmt, {"k": k})
    lhs = r.expr()
    r.take("=")
    return lhs, r.expr(), k


def product_identity(text):
    """(term, index, lower, upper, value) of the product file."""
    return _over_icc(_statement_lines(text), "∏")


def limit_identity(text):
    """(f, x, point, limit) of a Tendsto file."""
    stmt = _statement_lines(text)
    r = Reader(stmt[stmt.index("Filter.Tendsto") + len("Filter.Tendsto"):])
    r.take("(")
    r.take("fun")
    r.take("(")
    x = r.symbol(r.take())
    r.take(":")
    r.take("ℝ")
    r.take(")")
    r.take("=>")
    f = r.expr()
    r.take(")")
    if r.peek() == "Filter.atTop":
        r.take()
        point = sympy.oo
    else:  # (nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ)
        r.take("(")
        r.take("nhdsWithin")
        point = r.atom()
        depth = 0
        while not (depth == 0 and r.peek() == ")"):
            t = r.take()
            depth += {"(": 1, ")": -1}.get(t, 0)
        r.take(")")
    if r.peek() == "Filter.atTop":
        value = sympy.oo
    else:
        r.take("(")
        r.take("nhds")
        value = r.postfix()
        r.take(")")
    return f, x, point, value


_DECLARATION = re.compile(r"^(example|theorem (\S+))(.*) :=$")


def steps(text):
    """Every step of a certificate: (name or None, binders, statement, tactic),
    the statement and tactic as written (a tactic may span lines)."""
    out, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        m = _DECLARATION.match(lines[i])
        if m and i > 0 and lines[i - 1].startswith("-- Step "):
            tactic = []
            i += 1
            while i < len(lines) and lines[i].strip() and not lines[i].startswith("  --"):
                tactic.append(lines[i].strip())
                i += 1
            rest = m.group(3)
            colon = _binders_length("example" + rest)
            out.append((m.group(2), rest[:colon].strip(), rest[colon + 1:].strip(), "\n".join(tactic)))
        i += 1
    return out


def equation(statement, opaque=False, symbols=None):
    """The two sides of "a = b" as SymPy expressions."""
    r = Reader(statement, {} if symbols is None else symbols, opaque=opaque)
    lhs = r.expr()
    r.take("=")
    return lhs, r.expr()


def final_theorem(text):
    """(variable, F, f, the proof's lines) of the closing theorem
    "theorem antiderivative (x : ℝ) … : HasDerivAt (fun (x : ℝ) => F) (f) x := by"."""
    lines = text.split("\n")
    i = next(j for j, line in enumerate(lines) if line.startswith("theorem antiderivative"))
    head = lines[i]
    stmt = head[head.index("HasDerivAt") + len("HasDerivAt"):head.rindex(":= by")]
    r = Reader(stmt)
    r.take("(")
    r.take("fun")
    r.take("(")
    name = r.take()
    x = r.symbol(name)
    r.take(":")
    r.take("ℝ")
    r.take(")")
    r.take("=>")
    F = r.expr()
    r.take(")")
    f = r.atom()
    assert r.take() == name and r.peek() is None
    proof = []
    for line in lines[i + 1:]:
        if not line.startswith("  "):
            break
        proof.append(line.strip())
    return x, F, f, proof
