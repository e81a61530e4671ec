#!/usr/bin/env bash
# Makes the wine prefix $WINEPREFIX (or brings an existing one up to date) and puts wine's own fonts
# in it. Debian's wine does not look for them where fonts-wine installs them, so without the copy
# a dialog's "MS Sans Serif" falls back to whatever sans-serif the machine has, and that font's
# metrics move and resize every control.
# usage: WINEPREFIX=DIR tools/wine-prefix.sh
set -euo pipefail
: "${WINEPREFIX:?wine-prefix: set WINEPREFIX to the directory of the prefix}"
fonts=/usr/share/wine/fonts
if [ ! -e "$fonts/ms_sans_serif.ttf" ]; then
    echo "wine-prefix: wine's fonts are missing from $fonts (apt-get install fonts-wine)" >&2
    exit 2
fi
wineboot -i
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
