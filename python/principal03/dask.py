"""Studies on Dask: principal03.run_many over a Dask DataFrame (or Dask arrays) of cases,
partition by partition (block by block), on whatever cluster the current
``distributed.Client`` points at. Scheduling, transport and the re-running of lost
partitions are Dask's own; every worker needs this package (and its library) installed.

    >>> from distributed import Client, LocalCluster
    >>> import dask.dataframe as dd, principal03.dask
    >>> client = Client(LocalCluster(n_workers=4, threads_per_worker=1))
    >>> cases = dd.from_pandas(frame_of_cases, npartitions=100)
    >>> results = principal03.dask.run_many(cases).compute()
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np

import principal03

if TYPE_CHECKING:
    import dask.array
    import dask.dataframe
    import pandas

__all__ = ["run_many", "meta"]


def meta() -> "pandas.DataFrame":
    """An empty DataFrame with run_many's columns and dtypes (the categories included)."""
    return principal03.run_many(np.empty(0), 0, 0, 0, 0, 0, frame=True)


def _partition(cases: Any, threads: int) -> Any:
    return principal03.run_many(cases, threads=threads, frame=True)


def _block(c1: Any, c2: Any, x1: Any, x2: Any, niter: Any, delta: Any, threads: int) -> Any:
    return principal03.run_many(c1, c2, x1, x2, niter, delta, threads=threads, frame=False)


def run_many(cases: Any, c2: Any = None, x1: Any = None, x2: Any = None, niter: Any = None,
             delta: Any = None, *,
             threads: int = 1) -> "dask.dataframe.DataFrame | dask.array.Array":
    """The results of principal03.run_many for a Dask collection of cases, lazily.

    ``cases`` is a dask.dataframe.DataFrame with columns c1 c2 x1 x2 niter delta: the
    result is a Dask DataFrame of principal03.RESULT_COLUMNS with the same partitions and
    index. Or six Dask arrays (or NumPy arrays or scalars) broadcast against each other:
    the result is a Dask array of principal03.RESULT_ARRAY_DTYPE in the broadcast shape,
    block for block.

    ``threads`` is the library's threads for one partition: 1 by default, since Dask
    runs one partition on each of a worker's threads (the GIL is released while a
    partition runs).
    """
    if all(v is None for v in (c2, x1, x2, niter, delta)):
        return cases.map_partitions(_partition, threads, meta=meta(),
                                    token="principal03-run-many")
    import dask.array as da
    arrays = [da.asarray(v) for v in (cases, c2, x1, x2, niter, delta)]
    shape = np.broadcast_shapes(*(a.shape for a in arrays))
    # One chunking for all: along each axis, the finest of the arrays that span it.
    chunks = []
    for axis in range(-len(shape), 0):
        spanning = [a.chunks[axis] for a in arrays
                    if a.ndim >= -axis and a.shape[axis] == shape[axis]]
        chunks.append(max(spanning, key=len) if spanning else (shape[axis],))
    arrays = [da.broadcast_to(a, shape).rechunk(tuple(chunks)) for a in arrays]
    return da.map_blocks(_block, *arrays, threads, dtype=principal03.RESULT_ARRAY_DTYPE,
                         name="principal03-run-many")
