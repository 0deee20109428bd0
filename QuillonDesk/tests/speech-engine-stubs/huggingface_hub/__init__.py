"""Stand-in for the model hub client: records each file the script asks for."""
from stub_support import record, scenario


def hf_hub_download(repo_id, filename, **options):
    if scenario() == "fail-download":
        raise RuntimeError("the hub refused " + filename)
    record("hf_hub_download", repo_id=repo_id, filename=filename)
    return "/models/" + repo_id + "/" + filename
