"""Child process of test_deep_arguments: feeds an expression nested DEPTH
deep to every argument position of every public function and of the calls
in EXTRA, and prints one line per call: the exception's class name or
"answer". A stack overflow kills this process, which the parent sees.
Arguments: DEPTH and, optionally, the shard "k/K" of the calls to run."""
import inspect
import sys

import vantorel as vt

DEPTH = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
# "k/K": only every K-th call from the k-th on, so K children share the sweep.
SHARD, SHARDS = (int(s) for s in sys.argv[2].split("/")) if len(sys.argv) > 2 else (0, 1)
# Functions that never read an expression's structure, or wait or spawn.
SKIP = {"request_cancel", "clear_cancel", "context", "set_memory_limit", "sleep"}

p = vt.ExprPool()
x, y, z, k, n = (p.symbol(s) for s in "xyzkn")
deep = x
for _ in range(DEPTH):
    deep = vt.sin(deep)


def params(fn):
    try:
        sig = inspect.signature(fn)
    except (TypeError, ValueError):
        return None
    return [q for q in sig.parameters.values()
            if q.kind not in (q.VAR_POSITIONAL, q.VAR_KEYWORD)]


def calls():
    """(label, thunk) for every slot of every public function: the deep
    expression in the slot, a symbol in every other required slot."""
    for name in sorted(dir(vt)):
        fn = getattr(vt, name)
        if name.startswith("_") or name in SKIP or isinstance(fn, type) or not callable(fn):
            continue
        ps = params(fn)
        if ps is None:
            continue
        required = [q for q in ps if q.default is q.empty]
        for q in ps:
            pos = [deep if r is q else x for r in required if r.kind != r.KEYWORD_ONLY]
            kw = {r.name: (deep if r is q else x) for r in required if r.kind == r.KEYWORD_ONLY}
            if q.default is not q.empty:
                kw[q.name] = deep
            yield f"{name}:{q.name}", (lambda fn=fn, pos=pos, kw=kw: fn(*pos, **kw))


def extra():
    """Containers, classes and methods that take an expression somewhere
    other than in a plain argument."""
    cart = vt.Coordinates.cartesian(x, y, z)
    return [
        ("str Matrix", lambda: str(vt.Matrix.from_rows([[deep]]))),
        ("str Quaternion", lambda: str(vt.Quaternion(deep, 0, 0, 0, pool=p))),
        ("Coordinates", lambda: vt.Coordinates.cartesian(deep, y, z)),
        ("gradient", lambda: vt.gradient(deep, cart)),
        ("curl", lambda: vt.curl([deep, y, z], cart)),
        ("divergence", lambda: vt.divergence([deep, y, z], cart)),
        ("euler_maclaurin", lambda: vt.euler_maclaurin(1 / k**2, deep, 1, n)),
        ("series point", lambda: vt.series(x**2 + 1, x, deep, 3)),
        ("series sin", lambda: vt.series(vt.sin(x), x, deep, 5)),
        ("limit point", lambda: vt.limit(vt.sin(x) / x, x, deep)),
        ("puiseux point", lambda: vt.puiseux_series(vt.sqrt(vt.sin(x)), x, deep, 5)),
        ("inverse_z", lambda: vt.inverse_z_transform(z / (z - 1), deep, n)),
        ("subs value", lambda: vt.subs(x + 1, {x: deep})),
        ("repr", lambda: repr(deep)),
        ("latex", lambda: deep.display_latex()),
        ("unicode", lambda: deep.display_unicode()),
        ("node", lambda: deep.node()),
        ("pow_expr", lambda: x.pow_expr(deep)),
        ("Matrix det", lambda: vt.Matrix.from_rows([[deep, x], [y, z]]).det()),
        ("Matrix eigenvals", lambda: vt.Matrix.from_rows([[deep, 0], [0, x]]).eigenvals()),
        ("UniPoly", lambda: vt.UniPoly.from_symbolic(deep, x)),
    ]


def main():
    for label, thunk in [*calls(), *extra()][SHARD::SHARDS]:
        print(label, end=" ", flush=True)
        try:
            with vt.context(wall_ms=2000):
                thunk()
            print("answer", flush=True)
        except BaseException as e:  # noqa: BLE001 - the class is the report
            print(type(e).__name__, flush=True)


if __name__ == "__main__":
    main()
