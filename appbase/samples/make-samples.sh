#!/bin/sh
# Makes the sample documents the application copies on a first start from the flat
# OpenDocument sources beside this script, with LibreOffice, under a profile of its own.
# Run it after changing a source and commit what it writes; the build compiles them in.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert() { # FILTER SOURCE OUTPUT-NAME
    soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
        --convert-to "$1" --outdir "$work/out" "$here/$2" >/dev/null
    mv "$work/out/${2%.*}.${1%%:*}" "$here/$3"
}
convert 'doc:MS Word 97' acme-quote.fodt acme-quote.doc
convert 'docx:MS Word 2007 XML' acme-quote.fodt acme-quote.docx
convert 'xls:MS Excel 97' acme-sales.fods acme-sales.xls
convert 'ppt:MS PowerPoint 97' acme-deck.fodp acme-deck.ppt
convert 'pdf:writer_pdf_Export' company-overview.fodt company-overview.pdf
ls -l "$here"/*.doc "$here"/*.docx "$here"/*.xls "$here"/*.ppt "$here"/*.pdf
