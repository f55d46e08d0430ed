# Reads the RSA example files of the vectors package (the PKCS #1 v2.1 OAEP and PSS examples,
# the PKCS #1 v1.5 encryption examples and the OAEP SHA-2 examples) and prints one line per
# example: modulus, public exponent, private exponent, message, seed or salt, result, all hex.
import re
import sys

def examples(path):
    key = {}
    section = None
    label = None
    values = {}
    case = {}
    out = []

    def close():
        nonlocal label
        if label is None:
            return
        text = ''.join(values.get(label, []))
        if len(text) % 2:
            text = '0' + text
        l = label.lower()
        if l.startswith('public key'):
            pass
        elif l == 'modulus':
            key['n'] = text
        elif l == 'public exponent':
            key['e'] = text
        elif l == 'exponent':
            if section == 'private':
                key['d'] = text
            else:
                key['e'] = text
        elif l.startswith('message'):
            case.clear()
            case['m'] = text
        elif l in ('seed', 'salt'):
            case['s'] = text
        elif l in ('encryption', 'signature'):
            out.append((key['n'], key['e'], key.get('d', ''), case.get('m', ''), case.get('s', ''), text))
        label = None

    for raw in open(path, encoding='latin-1'):
        line = raw.strip()
        if line.startswith('#'):
            body = line[1:].strip()
            m = re.match(r'^([A-Za-z ]+?)\s*:\s*$', body)
            if body.lower().startswith('private key'):
                close(); section = 'private'; continue
            if body.lower().startswith('public key'):
                close(); section = 'public'; key.clear(); continue
            if m:
                close()
                label = m.group(1)
                values[label] = []
                continue
            close()
            continue
        if label is not None and re.fullmatch(r'[0-9a-fA-F ]+', line or 'x'):
            values[label].append(line.replace(' ', ''))
    close()
    return out

for path in sys.argv[1:]:
    for row in examples(path):
        print(' '.join(x if x else '-' for x in row))
