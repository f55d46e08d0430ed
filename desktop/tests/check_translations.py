#!/usr/bin/env python3
"""Checks that lupdate finds every translation context of the desktop's forms.

check_translations.py LUPDATE DESKTOP_DIR WORK_DIR runs lupdate over the desktop's sources and
forms into WORK_DIR/desktop.ts, then reads each form (.ui): the context named after the form's
class must be in the catalogue and hold every text of the form that is marked for translation.
The contexts the run-time texts use must be there too.
"""

import os
import subprocess
import sys
import xml.etree.ElementTree as ET

# Classes whose run-time texts the windows and dialogs translate.
RUNTIME_CONTEXTS = {
    "ZEL::Tavolix::PasscodeMode": ["No Code", "Token Expired", "Current code is %1", "Next token code is %1"],
    "ZEL::Tavolix::TokenInformation": ["dddd',' MMMM dd',' yyyy"],
    "ZEL::Tavolix::AboutTVX": ["Zel Tavolix Software Token", "Plug-in Name", "Version Number"],
    "ZEL::Tavolix::ExpirationNotification": ["Multiple tokens have expired. Contact your administrator."],
    "ZEL::Tavolix::ManageDevice": ["Passwords are not supported for this device.", "Token Serial Number"],
    "ZEL::Tavolix::SelectDevice": ["You must choose a device.", "Enabled"],
}


def form_texts(path):
    root = ET.parse(path).getroot()
    context = root.findtext("class")
    texts = set()
    for string in root.iter("string"):
        if string.get("notr") == "true" or not string.text:
            continue
        texts.add(string.text)
    return context, texts


def catalogue(path):
    contexts = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        contexts.setdefault(name, set()).update(m.findtext("source") for m in context.iter("message"))
    return contexts


def main():
    lupdate, desktop, work = sys.argv[1:4]
    ts = os.path.join(work, "desktop.ts")
    if os.path.exists(ts):
        os.remove(ts)
    subprocess.run([lupdate, "-silent", "-no-obsolete", desktop, "-ts", ts], check=True)
    found = catalogue(ts)
    failures = []
    forms = []
    for folder, _, files in os.walk(desktop):
        forms += [os.path.join(folder, f) for f in files if f.endswith(".ui")]
    if len(forms) < 7:
        failures.append("expected the seven forms, found %d" % len(forms))
    for form in sorted(forms):
        context, texts = form_texts(form)
        if context not in found:
            failures.append("%s: no context %s" % (form, context))
            continue
        for text in sorted(texts - found[context]):
            failures.append("%s: context %s lacks %r" % (form, context, text))
    for context, texts in RUNTIME_CONTEXTS.items():
        for text in texts:
            if text not in found.get(context, set()):
                failures.append("context %s lacks %r" % (context, text))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
