#!/bin/sh
# Makes the files the new-document screen copies and shows: the four blank documents, the
# three presentation templates in both formats with their thumbnails, and attachment.png.
# LibreOffice turns the flat OpenDocument sources beside this script into the Office formats
# (under a profile of its own); the blanks are then opened and saved again by our own engines,
# so they are what the engines write; the thumbnails are each deck's first slide drawn by our
# slide renderer. Run it after changing a source and commit what it writes.
#   make-resources.sh OSTX      (OSTX: the ostx program of a build tree)
set -eu
ostx=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
templates="$here/en.lproj/Templates"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/out" "$templates"

# The decks' sources from the one pattern: name, background, band, title and text colours.
deck() {
    sed -e "s/@NAME@/$1/g" -e "s/@BACKGROUND@/$2/g" -e "s/@BAND@/$3/g" -e "s/@TITLE@/$4/g" \
        -e "s/@TEXT@/$5/g" "$here/deck.fodp.in" >"$work/src/$1.fodp"
}
deck Casual '#fff4e0' '#f08c28' '#8a3b12' '#5a4a3a'
deck Corporate '#ffffff' '#1f3a68' '#1f3a68' '#4a5568'
deck Simple '#ffffff' '#c8c8c8' '#202020' '#606060'
cp "$here/blank.fodt" "$here/blank.fods" "$work/src/"

convert() { # FILTER SOURCE...
    filter=$1
    shift
    soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
        --convert-to "$filter" --outdir "$work/out" "$@" >/dev/null
}
convert 'doc:MS Word 97' "$work/src/blank.fodt"
convert 'docx:MS Word 2007 XML' "$work/src/blank.fodt"
convert 'xls:MS Excel 97' "$work/src/blank.fods"
convert 'xlsx:Calc MS Excel 2007 XML' "$work/src/blank.fods"
convert 'ppt:MS PowerPoint 97' "$work/src"/Casual.fodp "$work/src"/Corporate.fodp \
    "$work/src"/Simple.fodp
convert 'pptx:Impress MS PowerPoint 2007 XML' "$work/src"/Casual.fodp "$work/src"/Corporate.fodp \
    "$work/src"/Simple.fodp

# The blanks as our engines save them.
rm -f "$here/blank.doc" "$here/blank.docx" "$here/blank.xls" "$here/blank.xlsx"
"$ostx" doc convert "$work/out/blank.doc" "$here/blank.doc" --format 2
"$ostx" doc convert "$work/out/blank.docx" "$here/blank.docx" --format 1
"$ostx" sheet edit "$work/out/blank.xls" save-as "$here/blank.xls" >/dev/null
"$ostx" sheet edit "$work/out/blank.xlsx" save-as "$here/blank.xlsx" >/dev/null

for name in Casual Corporate Simple; do
    cp "$work/out/$name.ppt" "$work/out/$name.pptx" "$templates/"
    # Rows of the template list are 80 points high: a 4:3 slide 96 wide fits with a margin.
    "$ostx" slides render "$templates/$name.pptx" "$templates/$name.png" --width 96
done
python3 "$here/attachment-png.py" "$here/attachment.png"
python3 "$here/account-images.py" "$here/accounts"
ls -l "$here"/blank.* "$templates" "$here/attachment.png"
