"""A short tour of vantorel: build expressions in a pool and print them."""
import vantorel

pool = vantorel.ExprPool()
x = pool.symbol("x")
y = pool.symbol("y")

print("vantorel", vantorel.version())

terms = [pool.mul([pool.integer(3), pool.pow(x, pool.integer(2))]), y, pool.integer(-7)]
s = pool.add(terms)
print("a sum:            ", s)
print("a function:       ", pool.func("sin", [pool.add([x, y])]))
print("a negative base:  ", pool.pow(pool.integer(-3), x))
big = pool.integer(2**200)
print("a big integer:    ", big)

# Equal expressions are stored once: building the sum again adds no node.
before = pool.node_count()
again = pool.add(terms)
print("built twice, same node:", str(again) == str(s), "new nodes:", pool.node_count() - before)
