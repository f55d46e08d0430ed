"""The server's side of the four-pass CT-KIP exchange, in Python.

Writes the two server messages, ServerHello and ServerFinished, and the ProvisioningData
document a provisioning server sends beside them, in the form CT-KIP 1.0 gives them. Next
to each writer stands a model of what this system's client reads from such a text: the
client searches texts instead of parsing them, and the models follow those search rules,
so that a test can tell what the client must have read without asking the client.

Written from the CT-KIP 1.0 message descriptions and this system's description of its
client, without looking at the client's code. Where the description can be read two ways,
READINGS.md beside this file says which reading was taken; the code marks the place with
"Reading:".

Used by the message readers' tests (as a program: it prints its cases in the "KEY = value"
vector format) and by the loopback CT-KIP server of the client's tests (as a module).
"""

import base64
import sys

# ---------------------------------------------------------------------------
# Namespaces. The four of the vendor's own elements are neutral URNs of this project;
# the others are those of the W3C and SOAP standards.
# ---------------------------------------------------------------------------
NS_CTKIP_11 = "urn:tavolix:ct-kip:2005-11"
NS_CTKIP_12 = "urn:tavolix:ct-kip:2005-12"
NS_WST = "urn:tavolix:otps-wst:2005-09"
NS_SERVICE = "urn:tavolix:ct-kip:service"
NS_XENC = "http://www.w3.org/2001/04/xmlenc#"
NS_DSIG = "http://www.w3.org/2000/09/xmldsig#"
NS_XSD = "http://www.w3.org/2001/XMLSchema"
NS_XSI = "http://www.w3.org/2001/XMLSchema-instance"
NS_SOAP = "http://schemas.xmlsoap.org/soap/envelope/"

KEY_TYPE = NS_WST + "#Tavolix-AES"
ENCRYPTION_ALGORITHM = NS_XENC + "rsa-1_5"
MAC_ALGORITHM = NS_CTKIP_11 + "#ct-kip-prf-aes"

# The OTPFormat names and the numbers the client gives them.
OTP_FORMATS = {"Decimal": 0, "Hexadecimal": 1, "Alphanumeric": 2, "Binary": 3}

# The elements of a ProvisioningData document the client reads, in its order, with the
# field of the client's record each one fills.
PROVISIONING_FIELDS = [
    ("Version", "version"),
    ("Manufacturer", "manufacturer"),
    ("FormFactor", "formFactor"),
    ("Nickname", "nickname"),
    ("UserFirstName", "userFirstName"),
    ("UserLastName", "userLastName"),
    ("TOOLBAR_SITEURL1", "siteUrl1"),
    ("TOOLBAR_SITEURL2", "siteUrl2"),
    ("TOOLBAR_SITEURL3", "siteUrl3"),
    ("TOOLBAR_SITEFILE_URL", "siteFileUrl"),
    ("TOOLBAR_TOKEN_ICON_URL", "tokenIconUrl"),
    ("DeviceClassGUID", "deviceClassGuid"),
    ("DeviceSerialNumber", "deviceSerialNumber"),
]


def b64(data, wrap=None, newline="\n"):
    """Base64 text of bytes; with `wrap`, broken into lines of that many characters."""
    text = base64.b64encode(bytes(data)).decode("ascii")
    if not wrap:
        return text
    return newline.join(text[i:i + wrap] for i in range(0, len(text), wrap))


def attributes(pairs):
    """' name="value"' for each pair, values written as given (the caller escapes)."""
    return "".join(' %s="%s"' % (name, value) for name, value in pairs)


# ---------------------------------------------------------------------------
# Writers
# ---------------------------------------------------------------------------
def server_hello(session_id="4114", status="Continue", version="1.0",
                 key_types=(KEY_TYPE,), encryption_algorithms=(ENCRYPTION_ALGORITHM,),
                 mac_algorithms=(MAC_ALGORITHM,), modulus=b"", exponent=b"\x01\x00\x01",
                 nonce=b"", extension_data=None, mac=None, wrap=None, declaration=True):
    """A ServerHello. Lists hold the full algorithm identifiers (URI, '#', fragment) or any
    text a test wants in the element; `extension_data` None leaves out Extensions, `mac`
    None leaves out Mac; `wrap` breaks the base64 texts into lines."""
    parts = []
    if declaration:
        parts.append('<?xml version="1.0" encoding="UTF-8"?>')
    parts.append("<ServerHello%s>" % attributes([
        ("xmlns", NS_CTKIP_11), ("xmlns:ds", NS_DSIG), ("xmlns:xsi", NS_XSI),
        ("Version", version), ("SessionID", session_id), ("Status", status)]))
    parts += ["<KeyType>%s</KeyType>" % t for t in key_types]
    parts += ["<EncryptionAlgorithm>%s</EncryptionAlgorithm>" % t for t in encryption_algorithms]
    parts += ["<MacAlgorithm>%s</MacAlgorithm>" % t for t in mac_algorithms]
    parts.append("<EncryptionKey><ds:KeyValue><ds:RSAKeyValue>"
                 "<ds:Modulus>%s</ds:Modulus><ds:Exponent>%s</ds:Exponent>"
                 "</ds:RSAKeyValue></ds:KeyValue></EncryptionKey>"
                 % (b64(modulus, wrap), b64(exponent, wrap)))
    parts.append("<Payload><Nonce>%s</Nonce></Payload>" % b64(nonce, wrap))
    if extension_data is not None:
        parts.append('<Extensions><Extension xsi:type="ClientInfoType">'
                     "<Data>%s</Data></Extension></Extensions>" % extension_data)
    if mac is not None:
        parts.append('<Mac MacAlgorithm="%s">%s</Mac>' % (MAC_ALGORITHM, b64(mac, wrap)))
    parts.append("</ServerHello>")
    return "\n".join(parts)


def server_finished(session_id="4114", status="Success", version="1.0",
                    token_id=b"12345678", key_id=b"000123456789",
                    key_expiry_date="2030-09-16T03:02:00Z", service_id="Example Service",
                    user_id="exampleLoginName", otp_format="Decimal", otp_length="6",
                    otp_mode='<Time TimeInterval="60"/>', mac=b"",
                    mac_algorithm=MAC_ALGORITHM, wrap=None, declaration=True):
    """A ServerFinished. Texts go in as given (entities included); `otp_mode` is the content
    of OTPMode (None leaves OTPMode out); `otp_format` / `otp_length` None leave them out."""
    parts = []
    if declaration:
        parts.append('<?xml version="1.0" encoding="UTF-8"?>')
    parts.append("<ServerFinished%s>" % attributes([
        ("xmlns", NS_CTKIP_11), ("xmlns:ds", NS_DSIG), ("xmlns:xsi", NS_XSI),
        ("xmlns:ct-kip", NS_CTKIP_12),
        ("Version", version), ("SessionID", session_id), ("Status", status)]))
    parts.append("<TokenID>%s</TokenID>" % b64(token_id, wrap))
    parts.append("<KeyID>%s</KeyID>" % b64(key_id, wrap))
    parts.append("<KeyExpiryDate>%s</KeyExpiryDate>" % key_expiry_date)
    parts.append("<ServiceID>%s</ServiceID>" % service_id)
    parts.append("<UserID>%s</UserID>" % user_id)
    config = []
    if otp_format is not None:
        config.append("<OTPFormat>%s</OTPFormat>" % otp_format)
    if otp_length is not None:
        config.append("<OTPLength>%s</OTPLength>" % otp_length)
    if otp_mode is not None:
        config.append("<OTPMode>%s</OTPMode>" % otp_mode)
    parts.append('<Extensions><Extension xsi:type="ct-kip:OTPKeyConfigurationDataType">'
                 "%s</Extension></Extensions>" % "".join(config))
    parts.append('<Mac MacAlgorithm="%s">%s</Mac>' % (mac_algorithm, b64(mac, wrap)))
    parts.append("</ServerFinished>")
    return "\n".join(parts)


def provisioning_data(elements):
    """A ProvisioningData document holding the (name, text) pairs in the given order."""
    body = "".join("<%s>%s</%s>" % (name, text, name) for name, text in elements)
    return '<?xml version="1.0"?><ProvisioningData>%s</ProvisioningData>' % body


def provisioning_data_element(document, wrap=None):
    """The ProvisioningData element of a server's response: the document in base64."""
    return "<ProvisioningData>%s</ProvisioningData>" % b64(document.encode("utf-8"), wrap)


# ---------------------------------------------------------------------------
# What the client reads: the search rules of its XML text functions
# ---------------------------------------------------------------------------
def _matches(xml, name):
    """Positions of '<' + name, each search starting one after the previous match."""
    found, start = [], 0
    needle = "<" + name
    while True:
        at = xml.find(needle, start)
        if at < 0:
            return found
        found.append(at)
        start = at + 1


def _nth(xml, name, occurrence):
    if occurrence < 1:
        return -1
    found = _matches(xml, name)
    return found[occurrence - 1] if len(found) >= occurrence else -1


def element_text(xml, name, occurrence=1):
    """Raw content of the occurrence-th element: from after the '>' that follows the match
    to the first close tag of the name; '' when any of it is missing."""
    at = _nth(xml, name, occurrence)
    if at < 0:
        return ""
    gt = xml.find(">", at)
    if gt < 0:
        return ""
    close = xml.find("</%s>" % name, gt + 1)
    if close < 0:
        return ""
    return xml[gt + 1:close]


def element_bytes(xml, name, occurrence=1):
    """The content base64-decoded; line breaks and blanks between characters are allowed.
    Reading: a content that is no base64 reads as no bytes (the decoder refuses it)."""
    text = element_text(xml, name, occurrence)
    compact = "".join(text.split())
    try:
        return base64.b64decode(compact.encode("ascii"), validate=True)
    except (ValueError, UnicodeEncodeError):
        return b""


def attribute(xml, element, occurrence, name):
    """Value of ' name=' in the start tag, up to the next double quote; '' otherwise."""
    if not xml or not element or not name:
        return ""
    at = _nth(xml, element, occurrence)
    if at < 0:
        return ""
    gt = xml.find(">", at)
    if gt < 0:
        return ""  # Reading: a start tag without its '>' gives nothing
    tag = xml[at:gt]
    key = tag.find(" %s=" % name)
    if key < 0:
        return ""
    value_start = key + len(name) + 3
    quote = tag.find('"', value_start)
    if quote < 0:
        return ""
    return tag[value_start:quote]


def leading_integer(text):
    """strtol's reading: blanks, an optional sign, decimal digits; no digits reads 0.
    Reading: a number outside the 32-bit range reads 0."""
    i, n = 0, len(text)
    while i < n and text[i] in " \t\n\v\f\r":
        i += 1
    sign = 1
    if i < n and text[i] in "+-":
        sign = -1 if text[i] == "-" else 1
        i += 1
    start = i
    while i < n and "0" <= text[i] <= "9":
        i += 1
    if i == start:
        return 0
    value = sign * int(text[start:i])
    return value if -2**31 <= value < 2**31 else 0


def _algorithm_list(xml, name):
    items, occurrence = [], 1
    while True:
        text = element_text(xml, name, occurrence)
        if not text:
            return items
        hash_at = text.find("#")
        items.append(text[hash_at + 1:] if hash_at >= 0 else text)
        occurrence += 1


def read_server_hello(xml):
    """The fields the client reads from a ServerHello text."""
    key = element_text(xml, "EncryptionKey")
    extensions = element_text(xml, "Extensions")
    extension = element_text(extensions, "Extension")
    return {
        "sessionId": attribute(xml, "ServerHello", 1, "SessionID"),
        "status": attribute(xml, "ServerHello", 1, "Status"),
        "version": attribute(xml, "ServerHello", 1, "Version"),
        "keyTypes": _algorithm_list(xml, "KeyType"),
        "encryptionAlgorithms": _algorithm_list(xml, "EncryptionAlgorithm"),
        "macAlgorithms": _algorithm_list(xml, "MacAlgorithm"),
        "modulus": element_bytes(key, "ds:Modulus"),
        "exponent": element_bytes(key, "ds:Exponent"),
        "nonce": element_bytes(xml, "Nonce"),
        "extensionData": [element_text(extension, "Data")],
        # The search for "<Mac" meets "<MacAlgorithm" first when that comes before Mac.
        "mac": element_bytes(xml, "Mac"),
    }


def read_server_finished(xml):
    """The fields the client reads from a ServerFinished text."""
    fmt = element_text(xml, "OTPFormat")
    mode = element_text(xml, "OTPMode")
    return {
        "sessionId": attribute(xml, "ServerFinished", 1, "SessionID"),
        "status": attribute(xml, "ServerFinished", 1, "Status"),
        # Reading: the decoded bytes are the text, byte for byte (no character decoding).
        "tokenId": element_bytes(xml, "TokenID").decode("latin-1"),
        "keyId": element_bytes(xml, "KeyID").decode("latin-1"),
        "keyExpiryDate": element_text(xml, "KeyExpiryDate"),
        "serviceId": element_text(xml, "ServiceID"),
        "userId": element_text(xml, "UserID"),
        "macAlgorithm": attribute(xml, "Mac", 1, "MacAlgorithm"),
        "mac": element_bytes(xml, "Mac"),
        "otpFormat": OTP_FORMATS.get(fmt, 0),
        "otpLength": leading_integer(element_text(xml, "OTPLength")),
        "timeInterval": leading_integer(attribute(mode, "Time", 1, "TimeInterval")),
    }


def pin_usage(add_pin, pin_type):
    """(pinRequired, pinMixed, fobStyle) from AddPIN and PinType (-1 when missing)."""
    if pin_type == 1:
        return (0, 0, 0)
    if add_pin == 0:
        return (1, 0, 1)
    if add_pin == 1:
        return (1, 1, 0)
    return (1, 1, 0) if pin_type == 0 else (0, 0, 0)


def read_provisioning_data(document, record=None):
    """The client's record after reading a ProvisioningData document over `record`: a
    non-empty text replaces a field, an empty or missing one leaves it; the PIN flags are
    always written."""
    record = dict(record or {})
    for element, field in PROVISIONING_FIELDS:
        text = element_text(document, element)
        if text:
            record[field] = text
        record.setdefault(field, "")

    def number(name):
        text = element_text(document, name)
        return leading_integer(text) if text else -1

    usage = pin_usage(number("AddPIN"), number("PinType"))
    record["pinRequired"] = usage[0]
    record["fobStyle"] = usage[2]
    return record


def read_provisioning_response(response, record=None):
    """The record after the client took the ProvisioningData element of a response."""
    document = element_bytes(response, "ProvisioningData").decode("latin-1")
    return read_provisioning_data(document, record)


# ---------------------------------------------------------------------------
# The cases the readers' tests run
# ---------------------------------------------------------------------------
MODULUS = bytes(range(1, 129))
NONCE = bytes.fromhex("ab0cd4e1f5a2b3c4d5e6f708192a3b4c")
MAC = bytes.fromhex("9f1e2d3c4b5a69788796a5b4c3d2e1f0")


def hello_cases():
    yield "standard", server_hello(modulus=MODULUS, nonce=NONCE, extension_data="abc", mac=MAC)
    yield "standard without Mac", server_hello(modulus=MODULUS, nonce=NONCE,
                                               extension_data="abc")
    yield "key type without number sign", server_hello(key_types=["Tavolix-AES"])
    yield "key types in order", server_hello(key_types=[KEY_TYPE, NS_WST + "#Other-Type",
                                                        "plain"])
    yield "empty second key type", server_hello(key_types=[KEY_TYPE, "", NS_WST + "#Third"])
    yield "no key type", server_hello(key_types=[], encryption_algorithms=[],
                                      mac_algorithms=[])
    yield "two number signs", server_hello(key_types=["a#b#c"])
    yield "no extensions", server_hello(nonce=NONCE)
    yield "structured data", server_hello(extension_data="<Item a=\"1\">x</Item>&amp;y")
    yield "entities kept", server_hello(session_id="a&amp;b&lt;c", status="Continue",
                                        extension_data="&lt;&#65;&gt;")
    yield "base64 wrapped at 64", server_hello(modulus=MODULUS, nonce=NONCE, mac=MAC, wrap=64)
    yield "base64 wrapped at 76", server_hello(modulus=MODULUS, nonce=NONCE, mac=MAC, wrap=76,
                                               declaration=False)
    yield "Mac before MacAlgorithm", server_hello(mac=MAC, mac_algorithms=[]).replace(
        "</ServerHello>", "<MacAlgorithm>%s</MacAlgorithm></ServerHello>" % MAC_ALGORITHM)
    yield "no close of ServerHello start tag", '<ServerHello SessionID="1" Status="x"'
    yield "unclosed nonce", '<ServerHello Version="1.0"><Payload><Nonce>q83v'
    yield "empty text", ""


def finished_cases():
    yield "standard", server_finished(mac=MAC)
    yield "status Fail", server_finished(status="Fail")
    for fmt in ["Decimal", "decimal", "Hexadecimal", "Alphanumeric", "Binary", "x", ""]:
        yield "OTPFormat %s" % (fmt or "empty"), server_finished(otp_format=fmt)
    yield "no OTPFormat", server_finished(otp_format=None)
    yield "self-closing Time", server_finished(otp_mode='<Time TimeInterval="30"/>')
    yield "Time with close", server_finished(otp_mode='<Time TimeInterval="120"></Time>')
    yield "no OTPMode", server_finished(otp_mode=None)
    yield "event mode", server_finished(otp_mode="<Event/>")
    yield "TimeInterval with blanks and sign", server_finished(
        otp_mode='<Time TimeInterval=" +45s"/>')
    yield "TimeInterval over 32 bits", server_finished(
        otp_mode='<Time TimeInterval="4294967356"/>')
    yield "OTPLength words", server_finished(otp_length="eight")
    yield "OTPLength negative", server_finished(otp_length="-6")
    yield "OTPLength over 32 bits", server_finished(otp_length="99999999999")
    yield "dateTime expiry", server_finished(key_expiry_date="2031-01-02T23:59:59Z")
    yield "date expiry", server_finished(key_expiry_date="2031-01-02")
    yield "entities kept", server_finished(user_id="o&apos;brien &amp; co",
                                           service_id="&lt;b&gt;")
    yield "base64 wrapped at 64", server_finished(token_id=bytes(range(60)),
                                                  key_id=b"000987654321", mac=MAC * 4, wrap=64)
    yield "base64 wrapped at 76", server_finished(key_id=b"SERIAL-76", mac=MAC * 5, wrap=76)
    yield "no close of ServerFinished start tag", '<ServerFinished SessionID="9"'
    yield "empty text", ""


FULL_PROVISIONING = [
    ("Version", "2.1"), ("Manufacturer", "Example Maker"), ("FormFactor", "Software"),
    ("Nickname", "My token"), ("UserFirstName", "Ann"), ("UserLastName", "Lee"),
    ("TOOLBAR_SITEURL1", "https://one.example/"), ("TOOLBAR_SITEURL2", "*.two.example"),
    ("TOOLBAR_SITEURL3", "three.example"), ("TOOLBAR_SITEFILE_URL", "https://f.example/s"),
    ("TOOLBAR_TOKEN_ICON_URL", "https://f.example/i.png"),
    ("DeviceClassGUID", "{9b2f8f66-7c1e-4d2b-9a55-2d7e0c1f6a10}"),
    ("DeviceSerialNumber", "DEV-0042"), ("AddPIN", "0"), ("PinType", "0"),
]

# The record the client holds before the response in the cases that show what is kept.
PREVIOUS_RECORD = {"version": "1.0", "manufacturer": "Zel", "formFactor": "0",
                   "nickname": "Old name", "pinRequired": 1, "fobStyle": 1}


def provisioning_cases():
    yield "full", provisioning_data(FULL_PROVISIONING), None
    yield "no AddPIN and PinType", provisioning_data([("Nickname", "N")]), PREVIOUS_RECORD
    yield "empty Nickname", provisioning_data([("Nickname", ""), ("AddPIN", "1")]), \
        PREVIOUS_RECORD
    yield "only siteUrl2", provisioning_data([("TOOLBAR_SITEURL2", "two.example")]), None
    yield "entities kept", provisioning_data([("Nickname", "A &amp; B &lt;x&gt;")]), None
    for add_pin in ["-1", "0", "1", "2", None]:
        for pin_type in ["-1", "0", "1", "5", None]:
            pairs = [(n, v) for n, v in (("AddPIN", add_pin), ("PinType", pin_type)) if v]
            yield "AddPIN %s PinType %s" % (add_pin, pin_type), provisioning_data(pairs), None
    yield "AddPIN not a number", provisioning_data([("AddPIN", "yes"), ("PinType", "x")]), None
    yield "empty document", "", PREVIOUS_RECORD


# ---------------------------------------------------------------------------
# Printing the cases in the vector format
# ---------------------------------------------------------------------------
def _hex(value):
    data = value.encode("latin-1") if isinstance(value, str) else bytes(value)
    return data.hex()


def _value(value):
    """Texts and bytes as hex, numbers in decimal, lists as their count and each entry in
    hex ('-' for an empty entry)."""
    if isinstance(value, list):
        return " ".join([str(len(value))] + [_hex(v) or "-" for v in value])
    if isinstance(value, int):
        return str(value)
    return _hex(value)


def _print_case(out, name, text, fields):
    out.write("Case = %s\n" % name)
    out.write("Text = %s\n" % _hex(text.encode("utf-8")))
    for key in sorted(fields):
        out.write("%s = %s\n" % (key, _value(fields[key])))
    out.write("\n")


def write_cases(out):
    out.write("[ServerHello]\n\n")
    for name, text in hello_cases():
        _print_case(out, name, text, read_server_hello(text))
    out.write("[ServerFinished]\n\n")
    for name, text in finished_cases():
        _print_case(out, name, text, read_server_finished(text))
    out.write("[ProvisioningData]\n\n")
    for name, document, previous in provisioning_cases():
        response = "<ClientResponse>%s</ClientResponse>" % provisioning_data_element(document)
        fields = read_provisioning_response(response, previous)
        for key, value in (previous or {}).items():
            fields["before." + key] = value
        _print_case(out, name, response, fields)


if __name__ == "__main__":
    write_cases(sys.stdout)
