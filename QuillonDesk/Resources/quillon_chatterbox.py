"""Speaks Quillon transcripts with the Chatterbox Multilingual V3 engine.

--prepare MARKER   loads (and on the first run downloads) the model, then writes MARKER
--manifest FILE    writes one WAV file per item of the JSON job FILE

Quillon writes this file before every run, so it always matches the application.
"""
import argparse
import json
import os
from pathlib import Path

# Must be set before any model library is imported.
os.environ.setdefault("PYTORCH_ENABLE_MPS_FALLBACK", "1")

READY_TEXT = "Chatterbox Multilingual V3 ready\n"
GUIDANCE_WEIGHT = 0.5


def main():
    parser = argparse.ArgumentParser(description="Chatterbox Multilingual V3 speech for Quillon")
    parser.add_argument("--prepare", metavar="MARKER")
    parser.add_argument("--manifest", metavar="FILE")
    args = parser.parse_args()

    import torch
    from chatterbox.mtl_tts import ChatterboxMultilingualTTS

    device = "mps" if torch.backends.mps.is_available() else "cpu"
    model = ChatterboxMultilingualTTS.from_pretrained(device=device, t3_model="v3")

    if args.prepare:
        Path(args.prepare).write_text(READY_TEXT, encoding="utf-8")
        return

    if args.manifest:
        import torchaudio

        manifest = json.loads(Path(args.manifest).read_text(encoding="utf-8"))
        items = manifest["items"]
        for index, item in enumerate(items):
            options = {
                "text": item["text"],
                "language_id": item["language"],
                "cfg_weight": GUIDANCE_WEIGHT,
            }
            sample = item.get("voice_sample")
            if sample:
                # The model imitates the speaker of this clip; without one its own voice speaks.
                options["audio_prompt_path"] = sample
            waveform = model.generate(**options)
            output = Path(item["output"])
            output.parent.mkdir(parents=True, exist_ok=True)
            torchaudio.save(str(output), waveform.cpu(), model.sr)
            print(json.dumps({"completed": index + 1, "total": len(items)}), flush=True)
        return

    parser.error("--prepare or --manifest is required")


if __name__ == "__main__":
    main()
