"""Firmware archives made the way a maker makes them: sha256sum, gpg --clearsign, GNU tar."""

import hashlib
import os
import subprocess
import tempfile


class Signer:
    """Two signing keys in private gpg homes: "trusted" (exported as the unit's keyring) and
    "other"."""

    def __init__(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="updates-")
        self.homes = {}
        for name in ("trusted", "other"):
            home = os.path.join(self.scratch.name, name)
            os.mkdir(home, 0o700)
            subprocess.run(["gpg", "--batch", "-q", "--passphrase", "", "--quick-generate-key",
                            f"{name} <{name}@test.invalid>", "ed25519", "sign", "never"],
                           env=dict(os.environ, GNUPGHOME=home), check=True, capture_output=True)
            self.homes[name] = home

    def export_trusted(self, root):
        os.makedirs(os.path.join(root, "etc/updater"), exist_ok=True)
        with open(os.path.join(root, "etc/updater/trustedkeys.gpg"), "wb") as out:
            subprocess.run(["gpg", "--batch", "--export"], env=dict(os.environ, GNUPGHOME=self.homes["trusted"]),
                           stdout=out, check=True)

    def clearsign(self, text, key="trusted"):
        result = subprocess.run(["gpg", "--batch", "-q", "--clearsign"], input=text.encode(),
                                env=dict(os.environ, GNUPGHOME=self.homes[key]), capture_output=True, check=True)
        return result.stdout

    def close(self):
        for home in self.homes.values():
            subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=dict(os.environ, GNUPGHOME=home))
        self.scratch.cleanup()


def pattern(seed, length):
    """Recognisable bytes that differ from any image already in flash."""
    block = hashlib.sha256(seed.encode()).digest()
    return (block * (length // len(block) + 1))[:length]


def make_archive(path, files, signer, key="trusted", waybill=None, append="", listed=None, edit=None):
    """files: name -> bytes, packed as ./name in that order after the waybill ./zentar-CHECKSUM.
    listed: the names the waybill lists (default all of files). edit: changes the signed waybill
    bytes. append: a shell command run in the packing directory with $ARCHIVE set, to add
    members."""
    with tempfile.TemporaryDirectory() as work:
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as out:
                out.write(data)
        names = list(files) if listed is None else listed
        existing = [name for name in names if name in files]
        sums = subprocess.run(["sha256sum", *existing], cwd=work, capture_output=True, text=True, check=True).stdout
        for name in names:
            if name not in files:
                sums += "0" * 64 + "  " + name + "\n"
        text = signer.clearsign(sums, key) if key else sums.encode()
        if waybill is not None:
            text = waybill
        if edit:
            text = edit(text)
        with open(os.path.join(work, "zentar-CHECKSUM"), "wb") as out:
            out.write(text)
        subprocess.run(["tar", "-cf", path, "./zentar-CHECKSUM", *["./" + name for name in files]], cwd=work,
                       check=True)
        if append:
            subprocess.run(["sh", "-c", append], cwd=work, env=dict(os.environ, ARCHIVE=path), check=True,
                           capture_output=True)
