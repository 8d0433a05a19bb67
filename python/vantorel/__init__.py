"""vantorel: a computer-algebra engine.

The engine lives in the compiled extension ``vantorel.vantorel``; this package
re-exports its public names and adds ``vantorel.context``, the ``with`` block
for ambient domains, budgets and assumptions.
"""
from .vantorel import *  # noqa: F401,F403
from .vantorel import __all__  # noqa: F401
from ._context import context  # noqa: F401
