"""A short tour of vantorel: build expressions in a pool and print them."""
import vantorel

pool = vantorel.ExprPool()
x = pool.symbol("x")
y = pool.symbol("y")

print("vantorel", vantorel.version())

terms = [pool.mul([pool.integer(3), x.pow_expr(2)]), y, pool.integer(-7)]
s = pool.add(terms)
print("a sum:            ", s)
print("a function:       ", pool.func("sin", [pool.add([x, y])]))
print("a negative base:  ", pool.integer(-3).pow_expr(x))
print("a big integer:    ", pool.integer(2**200))

# Equal expressions are stored once, and sums are canonical: the order in
# which the terms are given does not matter.
print("same sum either way:", str(pool.add(list(reversed(terms)))) == str(s))

# Engines that have not landed yet say so instead of guessing.
try:
    vantorel.integrate(s, x)
except NotImplementedError as e:
    print("integrate:        ", e)
