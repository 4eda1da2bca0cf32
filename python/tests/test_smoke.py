import oxlan
def test_version():
    assert oxlan.__version__
