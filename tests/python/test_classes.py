"""The class registry: the 61 type objects, their module, docstring, text
signature, flags and construction."""
import inspect
import weakref

import pytest

import vantorel

# name: (__module__, constructor text signature or None, docstring starts with, or None)
CLASSES = {
    'ExprPool': ('builtins', '()', None),
    'Expr': ('builtins', None, None),
    'DerivedResult': ('builtins', None, None),
    'Domain': ('builtins', None, 'Python-visible symbol domain (matches :class:`vantorel_core::kernel::Domain`).'),
    'Assumptions': ('builtins', '(pool)', 'Pool-scoped assumptions for conservative simplification (stable top-level).'),
    'EgraphConfig': ('builtins', '(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)', 'Python-visible configuration for the e-graph simplifier.'),
    'RewriteRule': ('builtins', None, None),
    'PrimitiveRegistry': ('builtins', '()', 'Python-visible wrapper around [`PrimitiveRegistry`].'),
    'CompiledFn': ('builtins', None, None),
    'CompileCache': ('builtins', '()', 'Content-addressed cache of JIT-compiled functions.'),
    'EvaluationResult': ('builtins', None, 'Structured result returned by the unified evaluator (stable top-level).'),
    'ArbBall': ('builtins', '(mid, rad=0.0, prec=128)', None),
    'Enclosure': ('builtins', None, 'A **rigorous** enclosure: the true value is guaranteed to lie in\n``[lower, upper]``.'),
    'BoundsSupport': ('builtins', None, 'Whether the validated-bounds subsystem can bound an expression at all.'),
    'Series': ('builtins', None, None),
    'Fps': ('builtins', None, 'Lazy formal power series `∑ aₙ xⁿ` over ℚ with memoized coefficients'),
    'PuiseuxExpansion': ('vantorel.experimental', None, 'A verified Puiseux expansion — the result of\n:func:`vantorel.experimental.puiseux_series`.'),
    'ParallelRischResult': ('builtins', None, 'The result of a Risch–Norman (parallel Risch) attempt, returned by\n:func:`vantorel.experimental.integrate_parallel_risch`.'),
    'AsymptoticReport': ('builtins', None, 'An asymptotic expansion together with the evidence for it.'),
    'Matrix': ('builtins', '(rows)', None),
    'Quaternion': ('vantorel.experimental', '(w, x, y, z, pool=None)', 'A Hamilton quaternion ``w + xi + yj + zk``.'),
    'Coordinates': ('vantorel.experimental', None, 'An orthogonal coordinate system — three coordinate symbols and their scale\nfactors.'),
    'UniPoly': ('builtins', None, None),
    'MultiPoly': ('builtins', None, None),
    'MultiPolyFp': ('builtins', None, None),
    'RationalFunction': ('builtins', '(numer, denom)', None),
    'UniPolyFactorization': ('builtins', None, None),
    'MultiPolyFactorization': ('builtins', None, None),
    'UniPolyFactorModP': ('builtins', None, None),
    'RootInterval': ('vantorel', None, 'A closed rational interval `[lo, hi]` isolating exactly one real root.'),
    'DirichletChi': ('vantorel', '(conductor:int)', 'Quadratic Dirichlet character modulo an odd square-free conductor \\(q \\ge 3\\).'),
    'DiophantineSolution': ('builtins', None, 'Result of [`diophantine`](py_diophantine): a parametric linear family,\na finite list of integer points, or a Pell-type description.'),
    'GbPoly': ('builtins', None, 'A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery.'),
    'GroebnerBasis': ('builtins', None, 'A computed Gröbner basis for a polynomial ideal.'),
    'ParametricGbPoly': ('builtins', None, 'A polynomial in the ring variables whose coefficients are rational\nfunctions of the parameters.'),
    'ParametricGroebnerBasis': ('builtins', None, 'A Gröbner basis computed with the parameters in the **coefficient field**.'),
    'PrimaryComponent': ('builtins', None, None),
    'RegularChain': ('builtins', None, 'One triangular component of a decomposition, as returned by\n:func:`triangularize`.'),
    'CertifiedSolution': ('builtins', None, 'One real homotopy solution with proved or estimated enclosures.'),
    'RosenfeldGroebnerResult': ('builtins', None, 'V2-13 — result of Rosenfeld–Gröbner-style differential elimination.'),
    'ParametricRosenfeldGroebnerResult': ('builtins', None, 'M9 × V2-13 — result of a **parametric** differential elimination.'),
    'ODE': ('builtins', '(state_vars, rhs, time_var)', 'Symbolic system of first-order ordinary differential equations.'),
    'DAE': ('builtins', None, 'Symbolic differential-algebraic equation system.'),
    'DaeIndexReduction': ('builtins', None, None),
    'SensitivitySystem': ('builtins', None, None),
    'OdeTrajectory': ('builtins', None, 'Sampled ODE trajectory returned by :func:`ode_integrate_rk4` and\n:func:`ode_integrate_rk45`.'),
    'HybridODE': ('builtins', None, 'Ordinary differential equation system with discrete events.'),
    'Event': ('builtins', None, None),
    'AcausalSystem': ('builtins', '(pool)', 'Acausal component-based modelling system.'),
    'Component': ('builtins', None, 'A physical component (resistor, capacitor, voltage source, …) with named\n:class:`Port` connectors and internal constitutive equations.'),
    'Port': ('builtins', None, None),
    'ZeilbergerCertificate': ('builtins', None, 'A **verified** Zeilberger certificate, returned by :func:`vantorel.zeilberger`.'),
    'QZeilbergerCertificate': ('builtins', None, 'A **verified** ``q``-Zeilberger certificate, from\n:func:`vantorel.experimental.q_zeilberger`.'),
    'QRootOfUnitySpecialization': ('builtins', None, 'The verdict on specialising a ``q``-Zeilberger certificate at a primitive\n``d``-th root of unity, from\n:meth:`~vantorel.experimental.QZeilbergerCertificate.specialize_at_root_of_unity`.'),
    'Telescoping2dCertificate': ('builtins', None, 'A **verified** double-sum creative-telescoping certificate, returned by\n:func:`vantorel.experimental.telescope2d`.'),
    'TelescopingMdCertificate': ('builtins', None, 'A **verified** `m`-bound-index creative-telescoping certificate, returned\nby :func:`vantorel.experimental.telescope_md`.'),
    'RecurrenceAsymptotics': ('builtins', None, 'Asymptotics of a P-recursive sequence, read off its recurrence.'),
    'ModularRecurrence': ('builtins', '(coeffs, initial, *, rhs=None, start=0)', 'A P-recursive recurrence prepared for evaluation modulo prime powers.'),
    'ModularEvaluation': ('builtins', None, 'The result of evaluating a :class:`vantorel.ModularRecurrence`, with the\nevidence that makes its residues trustworthy.'),
    'PositivityCertificate': ('builtins', None, 'An exact, re-checkable proof that a polynomial is non-negative.'),
    'Distribution': ('vantorel.experimental', None, 'A distribution with symbolic parameters —\n:class:`vantorel.experimental.Distribution`.'),
}

CONSTRUCTIBLE = {name for name, (_, sig, _) in CLASSES.items() if sig is not None}


def test_registry_has_61_classes_in_the_module():
    assert len(CLASSES) == 61
    assert len(CONSTRUCTIBLE) == 13
    exported = [n for n in vantorel.__all__
                if isinstance(getattr(vantorel, n), type)
                and not issubclass(getattr(vantorel, n), BaseException)]
    assert sorted(exported) == sorted(CLASSES)


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_type_object_facts(name):
    module, sig, doc = CLASSES[name]
    cls = getattr(vantorel, name)
    assert cls.__name__ == name
    assert cls.__module__ == module
    assert cls.__qualname__ == name
    if doc is None:
        assert cls.__doc__ is None
    else:
        assert cls.__doc__.startswith(doc)
    if sig is None:
        assert cls.__text_signature__ is None
    else:
        assert cls.__text_signature__ == sig


@pytest.mark.parametrize("name", sorted(set(CLASSES) - CONSTRUCTIBLE))
def test_classes_without_constructor_refuse_calls(name):
    with pytest.raises(TypeError, match="^No constructor defined$"):
        getattr(vantorel, name)()


# Classes whose constructor is implemented.
CONSTRUCTED = {"ExprPool", "Assumptions", "PrimitiveRegistry", "ArbBall", "CompileCache", "EgraphConfig",
               "DirichletChi", "Matrix", "RationalFunction", "Quaternion", "ODE", "AcausalSystem",
               "ModularRecurrence"}


@pytest.mark.parametrize("name", sorted(CONSTRUCTIBLE - CONSTRUCTED))
def test_constructors_bind_their_signature(name):
    cls = getattr(vantorel, name)
    sig = inspect.signature(eval(f"lambda {CLASSES[name][1][1:-1].replace(':int', '')}: None"))
    required = [p for p in sig.parameters.values() if p.default is inspect.Parameter.empty]
    with pytest.raises(NotImplementedError, match=f"^{name} is not implemented yet$"):
        cls(*[0] * len(required))
    with pytest.raises(TypeError, match=rf"^{name}\.__new__\(\) got an unexpected keyword"):
        cls(*[0] * len(required), no_such_parameter=1)


def test_egraph_config_binding():
    cls = vantorel.EgraphConfig
    assert cls(5, 3, 3, None, None, True, True, True).disjoint_schedule is True
    assert cls(disjoint_schedule=False).disjoint_schedule is False
    with pytest.raises(TypeError) as info:
        cls(1, 2, 3, 4, 5, 6, 7, 8, 9)
    assert str(info.value) == (
        "EgraphConfig.__new__() takes from 0 to 8 positional arguments but 9 were given")


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_only_matrix_is_subclassable(name):
    cls = getattr(vantorel, name)
    if name == "Matrix":
        class Sub(cls):
            pass
        assert issubclass(Sub, vantorel.Matrix)
    else:
        with pytest.raises(TypeError, match="is not an acceptable base type"):
            type("Sub", (cls,), {})


def test_instances_have_no_dict_and_no_weak_references():
    pool = vantorel.ExprPool()
    x = pool.symbol("x")
    for obj in (pool, x):
        with pytest.raises(AttributeError):
            obj.anything = 1
        with pytest.raises(TypeError):
            weakref.ref(obj)


def test_hashability_follows_the_slots():
    # Classes without comparison hash by identity.
    pool = vantorel.ExprPool()
    assert hash(pool) == hash(pool)
    hash(pool.symbol("x"))


def test_method_docstrings_carry_self_signatures():
    assert vantorel.ExprPool.symbol.__text_signature__ == "($self, name, domain=None, commutative=None)"
    assert vantorel.ExprPool.__enter__.__text_signature__ == "($self)"
    assert vantorel.ExprPool.load_from.__text_signature__ == "(path)"
    assert vantorel.ExprPool.integer.__doc__ is None
