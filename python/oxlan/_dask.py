"""Growing a forest's trees on a Dask cluster.

The data go to every worker once (``Client.scatter(..., broadcast=True)``);
each task grows a block of consecutive trees with the streams of their own
numbers and returns the block as a model file; the blocks are assembled in
order and the out-of-bag results computed here. Since a tree depends only on
the data, the options and its number, the forest is the one a local fit grows.
"""
from . import _engine


def _grow_block(data, options, first, count):
    return _engine.forest_grow_block(*data, options, first, count)


def grow_on_cluster(client, data, options):
    """The forest of `options` on `data`, its trees grown on the client's workers."""
    n_trees = options["n_trees"]
    workers = max(1, len(client.scheduler_info().get("workers", {})))
    blocks = min(n_trees, 4 * workers)
    bounds = [n_trees * b // blocks for b in range(blocks + 1)]
    [shared] = client.scatter([data], broadcast=True)
    futures = [client.submit(_grow_block, shared, options, bounds[b], bounds[b + 1] - bounds[b], pure=False)
               for b in range(blocks)]
    texts = client.gather(futures)
    return _engine.forest_assemble(*data, options, texts)
