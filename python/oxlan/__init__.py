"""Survival trees by recursive partitioning, on oxlan's engine.

``oxlan.SurvivalTree`` is a scikit-learn estimator: the five splitting
methods of the oxlan program, its log-rank pruning, and its tree files
(``to_json``, ``from_json``), so that a tree grown here and one grown by
``oxlan --json`` predict alike. ``oxlan.metrics`` scores a tree as ``oxlan
score`` does, and ``oxlan.cross_validate`` runs ``oxlan cv``. ``oxlan.SurvivalForest``
grows survival forests of the same five criteria.
"""
from ._engine import version as __version__
from ._forest import ForestStepFunction, SurvivalForest
from ._tree import METHODS, StepFunction, SurvivalTree
from ._validation import cross_validate
from . import metrics

__all__ = ["SurvivalTree", "SurvivalForest", "StepFunction", "ForestStepFunction", "METHODS", "cross_validate",
           "metrics", "__version__"]
