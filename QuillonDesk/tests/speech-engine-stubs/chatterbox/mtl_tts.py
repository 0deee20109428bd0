"""Stand-in for the Chatterbox multilingual model: generates a short tone per item."""
from stub_support import record, scenario, tone


class Waveform:
    def __init__(self, samples):
        self.samples = samples

    def cpu(self):
        return self


class ChatterboxMultilingualTTS:
    sr = 24000

    @classmethod
    def from_pretrained(cls, device, t3_model):
        record("from_pretrained", device=device, t3_model=t3_model)
        return cls()

    def generate(self, text, language_id, cfg_weight, **options):
        prompt = options.get("audio_prompt_path")
        header = None
        if prompt:
            with open(prompt, "rb") as sample:
                header = sample.read(4).decode("latin-1")
        record("generate", text=text, language_id=language_id, cfg_weight=cfg_weight,
               audio_prompt_path=prompt, prompt_header=header)
        if scenario() == "fail-generate":
            raise RuntimeError("generation failed for " + language_id)
        return Waveform(tone(text, self.sr))
