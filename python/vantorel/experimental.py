"""Experimental interfaces of vantorel.

The classes and functions here work and are verified like the rest of the
module, but their interface may still change. They live in the compiled
extension; this namespace names them (the classes report it as their
``__module__``).
"""
from .vantorel import (  # noqa: F401
    Coordinates,
    Distribution,
    PuiseuxExpansion,
    Quaternion,
    integrate_parallel_risch,
    puiseux_series,
    q_zeilberger,
    telescope2d,
    telescope_md,
)

__all__ = [
    "Coordinates",
    "Distribution",
    "PuiseuxExpansion",
    "Quaternion",
    "integrate_parallel_risch",
    "puiseux_series",
    "q_zeilberger",
    "telescope2d",
    "telescope_md",
]
