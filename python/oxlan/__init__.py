"""Survival trees by recursive partitioning, on oxlan's engine."""
from ._engine import version as __version__

__all__ = ["__version__"]
