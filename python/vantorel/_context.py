"""Context frames of ``vantorel.context``.

A ``with vantorel.context(...)`` block opens one frame on the calling
thread. The frame may carry

* an ambient symbol domain: ``ExprPool.symbol`` without a ``domain``
  argument makes symbols of that domain (the innermost frame that sets one
  wins);
* a budget (``wall_ms``, ``max_steps``, ``seed``, ``max_bytes``): pushed
  with ``push_budget`` and popped with ``pop_budget`` around the block, so
  every engine called inside stops with ``BudgetExceededError`` when a
  limit is reached;
* an ``Assumptions`` object: pushed with ``push_assumptions`` and popped
  with ``pop_assumptions`` around the block;
* ``simplify=True``: every ``DerivedResult`` made inside the block is
  simplified once more (``_derived_result_context_simplify``), keeping its
  log and records; ``simplify=False`` turns it off again in a nested block.

Frames are per thread and nest. The extension counts open frames of all
threads (``_note_context_push`` / ``_note_context_pop``) so that ``symbol``
asks :func:`active_domain` only while some frame is open.
"""
import threading

from . import vantorel as _ext

__all__ = ["context", "active_domain", "simplify_active"]

_local = threading.local()

# Domain texts and what they mean; every other text is refused.
_DOMAIN_NAMES = {
    "real": "Real", "reals": "Real", "Real": "Real", "complex": "Complex",
    "integer": "Integer", "positive": "Positive", "nonneg": "NonNegative",
    "nonnegative": "NonNegative", "nonzero": "NonZero",
}


def _frames():
    frames = getattr(_local, "frames", None)
    if frames is None:
        frames = _local.frames = []
    return frames


def _as_domain(domain):
    if domain is None or isinstance(domain, _ext.Domain):
        return domain
    if isinstance(domain, str):
        try:
            return getattr(_ext.Domain, _DOMAIN_NAMES[domain])
        except KeyError:
            names = ", ".join(repr(n) for n in _DOMAIN_NAMES)
            raise ValueError(
                f"unknown domain {domain!r}; expected one of {names}, or a vantorel.Domain"
            ) from None
    raise TypeError("domain must be a str (e.g. 'real') or vantorel.Domain")


def active_domain():
    """The ambient domain of this thread's innermost frame that sets one, or None."""
    for frame in reversed(_frames()):
        if frame.domain is not None:
            return frame.domain
    return None


def simplify_active():
    """Whether this thread's innermost frame that sets ``simplify`` sets it True."""
    for frame in reversed(_frames()):
        if frame.simplify is not None:
            return frame.simplify
    return False


class _Frame:
    __slots__ = ("domain", "budget", "assumptions", "simplify", "thread")

    def __init__(self, domain, budget, assumptions, simplify=None):
        self.domain = domain
        self.budget = budget
        self.assumptions = assumptions
        self.simplify = simplify
        self.thread = threading.get_ident()


class context:
    """A block with an ambient domain, a budget and/or assumptions.

    ``context(domain=None, assumptions=None, *, wall_ms=None, max_steps=None,
    seed=None, max_bytes=None, simplify=None)``: a budget is pushed when any
    of the four budget arguments is given; ``simplify=True`` re-simplifies
    every result made inside the block. The same object may be entered again, also
    nested; each entry must be left on the thread that made it.
    """

    __slots__ = ("_domain", "_assumptions", "_budget", "_simplify", "_entered")

    def __init__(self, domain=None, assumptions=None, *, wall_ms=None, max_steps=None,
                 seed=None, max_bytes=None, simplify=None):
        if simplify is not None and not isinstance(simplify, bool):
            raise TypeError(f"simplify must be a bool, not {type(simplify).__name__}")
        self._simplify = simplify
        self._domain = _as_domain(domain)
        if assumptions is not None and not isinstance(assumptions, _ext.Assumptions):
            raise TypeError(
                f"assumptions must be a vantorel.Assumptions, not {type(assumptions).__name__}")
        self._assumptions = assumptions
        budget = dict(wall_ms=wall_ms, max_steps=max_steps, seed=seed, max_bytes=max_bytes)
        self._budget = budget if any(v is not None for v in budget.values()) else None
        self._entered = []

    def __enter__(self):
        frame = _Frame(self._domain, self._budget, self._assumptions, self._simplify)
        budget_pushed = False
        if self._budget is not None:
            _ext.push_budget(**self._budget)
            budget_pushed = True
        try:
            if self._assumptions is not None:
                _ext.push_assumptions(self._assumptions)
        except BaseException:
            if budget_pushed:
                _ext.pop_budget()
            raise
        _frames().append(frame)
        _ext._note_context_push()
        self._entered.append(frame)
        return self

    def __exit__(self, exc_type, exc, tb):
        frame = self._entered[-1] if self._entered else None
        if frame is None or frame.thread != threading.get_ident():
            raise RuntimeError("a vantorel.context must be left on the thread that entered it")
        self._entered.pop()
        frames = _frames()
        frames.remove(frame)
        _ext._note_context_pop()
        try:
            if frame.assumptions is not None:
                _ext.pop_assumptions()
        finally:
            if frame.budget is not None:
                _ext.pop_budget()
        return False
