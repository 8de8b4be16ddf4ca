"""``python -m korvex``: the command line of :mod:`korvex.cli`."""

import sys

from .cli import main

sys.exit(main())
