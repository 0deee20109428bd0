"""Stand-in for torchaudio: saves a generated waveform as WAV."""
from stub_support import record, write_wav


def save(path, waveform, sample_rate):
    record("save", path=path, sample_rate=sample_rate)
    write_wav(path, waveform.samples, sample_rate)
