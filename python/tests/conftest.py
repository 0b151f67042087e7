"""Shared fixtures: the converter to compare with, the sample documents and the corpus."""

import os
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("RUZUR_SOURCE_DIR", Path(__file__).resolve().parents[2]))
EXAMPLES = sorted((SOURCE_DIR / "examples").glob("*.ws"))
CORPUS_DIR = Path(os.environ.get("RUZUR_CORPUS_DIR", SOURCE_DIR.parent / "shared" / "corpus"))
CORPUS = sorted(p for p in CORPUS_DIR.glob("*") if p.suffix not in (".md", ".tsv")) \
    if CORPUS_DIR.is_dir() else []


def ruzur_cli():
    path = os.environ.get("RUZUR_CLI") or str(SOURCE_DIR / "build" / "cli" / "ruzur")
    if not os.access(path, os.X_OK):
        pytest.skip(f"the ruzur converter is not built ({path})")
    return path


def run_cli(*args, stdin=None):
    """The converter's (exit code, stdout bytes, stderr text)."""
    done = subprocess.run([ruzur_cli(), *map(str, args)], input=stdin, capture_output=True)
    return done.returncode, done.stdout, done.stderr.decode()


def documents():
    """The sample documents, and the corpus when it is there."""
    return EXAMPLES + CORPUS


def corpus_or_skip():
    if not CORPUS:
        pytest.skip(f"no corpus at {CORPUS_DIR}")
    return CORPUS
