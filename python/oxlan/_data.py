"""Turning X and y into the engine's columns.

X is a pandas DataFrame (numeric columns ordinal; category, object, string and
bool columns nominal) or a 2-D array whose nominal columns are named by
index. Nominal values become text labels, which the engine codes in sorted
order, as the table reader codes a CSV file's labels. y names its event and
its time (a structured array, as scikit-survival's ``Surv.from_arrays`` makes
it, or a DataFrame), or is two unnamed columns (time, event).
"""
import numbers
import warnings

import numpy as np
import pandas as pd


def label_of(value):
    """The text label of a nominal value, or None where it is missing.

    Whole numbers lose their decimal point (``1.0`` is ``"1"``), as a CSV
    file would write them; other numbers are written as their shortest
    decimal.
    """
    if value is None or value is pd.NA or value is pd.NaT:
        return None
    if isinstance(value, str):
        return value
    if isinstance(value, (bool, np.bool_)):
        return "True" if value else "False"
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        value = float(value)
        if np.isnan(value):
            return None
        return str(int(value)) if value.is_integer() and abs(value) < 2**53 else repr(value)
    return str(value)


def _nominal_dtype(dtype):
    return (
        isinstance(dtype, pd.CategoricalDtype)
        or pd.api.types.is_bool_dtype(dtype)
        or pd.api.types.is_object_dtype(dtype)
        or pd.api.types.is_string_dtype(dtype)
    )


# The magnitude from which a double rounds to a single-precision infinity:
# FLT_MAX plus half its last place.
FLOAT_OVERFLOW = 3.4028235677973366e38


def unstorable(values, what):
    """A ValueError for the first value that single precision cannot hold, or None."""
    bad = np.abs(values) >= FLOAT_OVERFLOW
    if not bad.any():
        return None
    i = int(np.flatnonzero(bad)[0])
    if np.isinf(values[i]):
        return ValueError(f"{what} of record {i} is {values[i]!r}, not a finite number")
    return ValueError(f"{what} of record {i} is {values[i]!r}, which overflows single precision, in which oxlan "
                      f"stores its values (largest magnitude 3.4028235e+38)")


def _ordinal_values(values, name):
    """A numeric column as float64, NaN where missing."""
    try:
        if isinstance(values, pd.Series) and values.dtype == np.float64:
            array = values.to_numpy()  # NaN already marks the missing values: no copy
        elif isinstance(values, pd.Series):
            array = values.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            array = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise TypeError(
            f"X: column {name!r} is not numeric ({error}); name it in nominal= to split on its labels"
        ) from None
    error = unstorable(array, f"X: column {name!r}: the value")
    if error is not None:
        raise error
    return array


def _factor(values):
    """A nominal column as codes (int32, -1 where missing) into a list of labels."""
    dtype = getattr(values, "dtype", None)
    if isinstance(dtype, pd.CategoricalDtype):
        codes, uniques = pd.factorize(values, sort=False)  # only the categories that occur
        uniques = list(np.asarray(uniques, dtype=object))
    elif dtype is not None and dtype.kind in "iuf":  # numbers: hashed as numbers, labelled once each
        codes, uniques = pd.factorize(np.asarray(values), sort=False)
        uniques = list(uniques)
    else:
        codes, uniques = pd.factorize(np.asarray(values, dtype=object), sort=False)
    labels = [label_of(u) for u in uniques]
    # Values that give the same label (1 and 1.0), or no label, are merged.
    merged, index = [], {}
    remap = np.empty(len(labels) + 1, dtype=np.int32)
    remap[-1] = -1
    for k, label in enumerate(labels):
        if label is None:
            remap[k] = -1
            continue
        if label not in index:
            index[label] = len(merged)
            merged.append(label)
        remap[k] = index[label]
    return remap[codes].astype(np.int32), merged


class Covariates:
    """The covariate columns of X: names, kinds and values.

    Attributes
    ----------
    names : list of str
    nominal : list of bool
    columns : list
        Per column, a float64 array (ordinal, NaN missing) or, nominal, a
        pair of codes (int32, -1 missing) and their labels (list of str).
    n_rows : int
    from_frame : bool
        Whether X was a DataFrame (its columns are then matched by name).
    ordered : dict
        Per ordered categorical column, its categories' labels in order: the
        column is ordinal, its values the categories' ranks 1, 2, ... (as R's
        ordered factors are split).
    """

    def __init__(self, names, nominal, columns, n_rows, from_frame, ordered=None):
        self.names = names
        self.nominal = nominal
        self.columns = columns
        self.n_rows = n_rows
        self.from_frame = from_frame
        self.ordered = ordered or {}


def _nominal_positions(nominal, names, from_frame):
    if nominal is None:
        return set()
    if isinstance(nominal, (str, numbers.Integral)):
        nominal = [nominal]
    try:
        items = list(nominal)
    except TypeError:
        raise TypeError("nominal must be a list of column indices or names") from None
    positions = set()
    for item in items:
        if isinstance(item, (bool, np.bool_)):
            raise TypeError("nominal must be a list of column indices or names")
        if isinstance(item, numbers.Integral):
            if not 0 <= item < len(names):
                raise ValueError(f"nominal: column index {item} is outside 0..{len(names) - 1}")
            positions.add(int(item))
        elif isinstance(item, str):
            if item not in names:
                raise ValueError(f"nominal: X has no column {item!r} (columns: {', '.join(names)})")
            positions.add(names.index(item))
        else:
            raise TypeError("nominal must be a list of column indices or names")
    return positions


def _check_shape(shape):
    if shape[1] == 0:
        raise ValueError(f"X has 0 feature(s) (shape={shape}) while a minimum of 1 is required: a tree needs a "
                         f"covariate to split on")
    if shape[0] == 0:
        raise ValueError(f"X has 0 records (shape={shape}) while a minimum of 1 is required")


def check_array_of_records(X):
    """X, not a DataFrame, as a 2-D ndarray; ValueError for what a tree cannot take."""
    if hasattr(X, "toarray") or type(X).__module__.startswith("scipy.sparse"):
        raise TypeError("X is a sparse matrix, and oxlan needs dense data: use X.toarray() or a DataFrame")
    array = np.asarray(X, dtype=object if _has_text(X) else None)
    if array.ndim != 2:
        hint = ": Reshape your data with X.reshape(-1, 1) if it is one covariate" if array.ndim == 1 else ""
        raise ValueError(f"X must be a 2-D array or a DataFrame; this one has {array.ndim} dimension(s){hint}")
    if array.dtype.kind == "c":
        raise ValueError("X holds complex numbers: Complex data not supported")
    return array


def covariates_of(X, nominal=None):
    """The covariates of X for a fit.

    Parameters
    ----------
    X : pandas.DataFrame or array-like of shape (n_samples, n_features)
    nominal : list of int or str, optional
        Columns to take as nominal, beside a DataFrame's category, object,
        string and bool columns.

    Returns
    -------
    Covariates
    """
    if isinstance(X, pd.DataFrame):
        names = [str(c) for c in X.columns]
        _check_shape(X.shape)
        if len(set(names)) != len(names):
            raise ValueError("X: column names must be unique")
        forced = _nominal_positions(nominal, names, True)
        kinds, columns, ordered = [], [], {}
        for j, name in enumerate(names):
            series = X.iloc[:, j]
            if pd.api.types.is_datetime64_any_dtype(series.dtype) or pd.api.types.is_timedelta64_dtype(series.dtype):
                raise TypeError(f"X: column {name!r} holds dates or durations; convert it to numbers (days, say)")
            if series.dtype.kind == "c":
                raise ValueError(f"X: column {name!r} holds complex numbers: Complex data not supported")
            if j not in forced and isinstance(series.dtype, pd.CategoricalDtype) and series.dtype.ordered:
                ordered[name] = [label_of(c) for c in series.cat.categories]
                kinds.append(False)
                columns.append(ordered_ranks(series))
                continue
            is_nominal = j in forced or _nominal_dtype(series.dtype)
            kinds.append(is_nominal)
            columns.append(_factor(series) if is_nominal else _ordinal_values(series, name))
        return Covariates(names, kinds, columns, len(X), True, ordered)
    if isinstance(X, (str, bytes)) or not hasattr(X, "__len__") and not hasattr(X, "__array__"):
        raise TypeError(f"X must be a pandas DataFrame or a 2-D array, not {type(X).__name__}")
    array = check_array_of_records(X)
    _check_shape(array.shape)
    names = [f"x{j + 1}" for j in range(array.shape[1])]
    forced = _nominal_positions(nominal, names, False)
    kinds = [j in forced for j in range(array.shape[1])]
    columns = [_factor(array[:, j]) if kinds[j] else _ordinal_values(_numeric(array[:, j]), names[j])
               for j in range(array.shape[1])]
    return Covariates(names, kinds, columns, array.shape[0], False)


def ordered_ranks(series):
    """An ordered categorical's ranks 1, 2, ... as float64, NaN where missing."""
    codes = series.cat.codes.to_numpy()
    return np.where(codes >= 0, codes + 1.0, np.nan)


def ranks_by_levels(column, levels, name):
    """A column to route down an ordered categorical's splits: its values
    matched to the training levels by label (numbers taken as the ranks
    themselves); the labels that are none of the levels, for a warning."""
    if not (isinstance(getattr(column, "dtype", None), pd.CategoricalDtype)
            or pd.api.types.is_object_dtype(getattr(column, "dtype", None))
            or pd.api.types.is_string_dtype(getattr(column, "dtype", None))):
        return _ordinal_values(column, name), []
    codes, labels = _factor(column)
    rank = {label: k + 1.0 for k, label in enumerate(levels)}
    mapped = np.array([rank.get(label, np.nan) for label in labels] + [np.nan])
    unknown = [label for label in labels if label not in rank]
    return mapped[codes], unknown


def _has_text(X):
    return isinstance(X, np.ndarray) and X.dtype.kind in "OUS"


def _numeric(column):
    if column.dtype == object:
        return np.array([np.nan if v is None else v for v in column], dtype=object)
    return column


# Names that say which field or column of y is which (compared in lower case).
_EVENT_NAMES = ("event", "status", "observed", "death", "dead", "delta", "fustat", "cens", "censor", "censored")
_TIME_NAMES = ("time", "futime", "duration", "survival_time", "t", "stop", "days", "months", "years")


def _is_named(name, names):
    return name.lower() in names


def _event_and_time(fields, dtypes, where):
    """Which of two named fields is the event and which the time: by name
    (event or status, time), else the field of booleans is the event."""
    event = [k for k, name in enumerate(fields) if _is_named(name, _EVENT_NAMES)]
    time = [k for k, name in enumerate(fields) if _is_named(name, _TIME_NAMES) or "time" in name.lower()]
    time = [k for k in time if k not in event]
    if len(event) == 1:
        return event[0], 1 - event[0]
    if not event and len(time) == 1:
        return 1 - time[0], time[0]
    boolean = [k for k, dtype in enumerate(dtypes) if dtype.kind == "b"]
    if not event and len(boolean) == 1:
        return boolean[0], 1 - boolean[0]
    shown = ", ".join(repr(name) for name in fields)
    raise ValueError(f"y: the {where} {shown} do not say which is the event and which the time; name them "
                     f"'event' (or 'status') and 'time', as sksurv.util.Surv.from_arrays does")


# survival_of's event_value when the caller takes none (SurvivalForest): a
# status that is not an event flag is then refused with the hint to make it one.
NO_EVENT_VALUE = object()


def survival_of(y, n_rows=None, event_value=NO_EVENT_VALUE):
    """Times and event flags of y.

    Parameters
    ----------
    y : structured array, DataFrame or array-like of shape (n_samples, 2)
        A structured array or a DataFrame names its event and its time: a
        field or column called ``event`` or ``status`` (also ``observed``,
        ``death``, ``delta``) is the event, the other the time (``time``,
        ``futime``, ...), in either order; where the names do not say, a
        field of booleans is the event, and otherwise y is refused. Two
        unnamed columns (an array) are (time, event).
    n_rows : int, optional
        The records of X, which y must match.
    event_value : scalar or list, optional
        The status values that mean an event, every other value censored (as
        the command line's ``--event``); by default an event is True or 1 and
        False or 0 censored. Left out by a caller that takes no event_value,
        whose users are told to give the event as booleans instead.

    Returns
    -------
    time : ndarray of float64, NaN where missing
    event : ndarray of float64, 1 event, 0 censored, NaN where missing
    """
    if isinstance(y, np.ndarray) and y.dtype.names is not None:
        fields = list(y.dtype.names)
        if len(fields) != 2:
            raise ValueError(f"y: a structured array needs two fields, the event and the time, not {len(fields)} "
                             f"({', '.join(map(repr, fields))})")
        e, t = _event_and_time(fields, [y.dtype[name] for name in fields], "fields")
        event_raw, time_raw = y[fields[e]], y[fields[t]]
    elif isinstance(y, pd.DataFrame):
        if y.shape[1] != 2:
            raise ValueError(f"y: a DataFrame of survival needs two columns (time and event), not {y.shape[1]}")
        if isinstance(y.columns, pd.RangeIndex):  # unnamed columns: (time, event), as an array's
            e, t = 1, 0
        else:
            e, t = _event_and_time([str(c) for c in y.columns], list(y.dtypes), "columns")
        time_raw, event_raw = y.iloc[:, t], y.iloc[:, e]
    else:
        if isinstance(y, (str, bytes)) or not hasattr(y, "__len__") and not hasattr(y, "__array__"):
            raise TypeError(f"y must be a structured array (event, time) or two columns (time, event), "
                            f"not {type(y).__name__}")
        array = np.asarray(y)
        if array.ndim != 2 or array.shape[1] != 2:
            raise ValueError("y must be a structured array (event, time) or two columns (time, event); "
                             f"this one has shape {array.shape}")
        time_raw, event_raw = array[:, 0], array[:, 1]
    time = _time_values(time_raw)
    if event_value is None or event_value is NO_EVENT_VALUE:
        event = _event_values(event_raw, event_value is None)
    else:
        event = _event_of_values(event_raw, event_value)
    if n_rows is not None and len(time) != n_rows:
        raise ValueError(f"X has {n_rows} records and y {len(time)}")
    error = unstorable(time, "y: the time")
    if error is not None:
        raise error
    return time, event


def _event_of_values(raw, event_value):
    """1.0 where the status is one of event_value, 0.0 for another status, NaN where missing."""
    values = event_value if isinstance(event_value, (list, tuple, set, np.ndarray)) else [event_value]
    series = raw if isinstance(raw, pd.Series) else pd.Series(np.asarray(raw))
    status = series.reset_index(drop=True)
    missing = status.isna().to_numpy()
    event = status.isin(list(values)).to_numpy()
    if not event.any() and (~missing).any():
        seen = ", ".join(map(repr, pd.unique(status[~missing])[:10]))
        raise ValueError(f"y: no status is {event_value!r} (the statuses are {seen}), so no record is an event")
    return np.where(missing, np.nan, event.astype(np.float64))


def _time_values(raw):
    array = raw.to_numpy() if isinstance(raw, pd.Series) else np.asarray(raw)
    if array.dtype.kind in "fiu":
        return array.astype(np.float64)
    try:
        return pd.to_numeric(pd.Series(list(array), dtype=object)).to_numpy(dtype=np.float64, na_value=np.nan)
    except (TypeError, ValueError):
        raise TypeError("y: the times are not all numbers") from None


def _event_values(raw, takes_event_value):
    """1.0 for an event, 0.0 censored, NaN missing."""
    hint = ("event_value= names other status values that mean an event" if takes_event_value else
            "give the event as booleans, such as status == 2")
    array = raw.to_numpy() if isinstance(raw, pd.Series) else np.asarray(raw)
    if array.dtype.kind == "b":
        return array.astype(np.float64)
    if array.dtype.kind in "fiu":
        event = array.astype(np.float64)
        bad = ~(np.isnan(event) | (event == 0.0) | (event == 1.0))
        if bad.any():
            i = int(np.flatnonzero(bad)[0])
            raise ValueError(f"y: the event of record {i} is {array[i]!r}; an event is True or 1, a censored "
                             f"record False or 0 ({hint})")
        return event
    values = list(array)
    event = np.full(len(values), np.nan)
    for i, value in enumerate(values):
        if value is None or value is pd.NA or (isinstance(value, float) and np.isnan(value)):
            continue
        if isinstance(value, (bool, np.bool_)):
            event[i] = 1.0 if value else 0.0
        elif isinstance(value, numbers.Real) and float(value) in (0.0, 1.0):
            event[i] = float(value)
        else:
            raise ValueError(f"y: the event of record {i} is {value!r}; an event is True or 1, a censored "
                             f"record False or 0 ({hint})")
    return event


def kept_records(time, event, stacklevel=3):
    """The records with both a time and an event flag; warns how many are left out."""
    keep = ~(np.isnan(time) | np.isnan(event))
    left_out = int(len(keep) - keep.sum())
    if left_out:
        warnings.warn(f"{left_out} of {len(keep)} records have no time or no status and were left out",
                      UserWarning, stacklevel=stacklevel)
    return keep
