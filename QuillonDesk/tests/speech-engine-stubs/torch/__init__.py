"""Stand-in for PyTorch: only the device test the engine scripts make."""


class _Mps:
    @staticmethod
    def is_available():
        return False


class backends:
    mps = _Mps
