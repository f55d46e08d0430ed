#!/usr/bin/python3
"""Runs the independent CT-KIP test server (tests/oracle/ctkip_server.py) as a server that
binds every token it issues to one device: the DeviceSerialNumber of its ProvisioningData
names the serial number the test gives, where the server on its own names a device of its
own, so that a token it issues could never be stored on the tests' devices.

    ctkip_oracle_bound.py DEVICE_SERIAL [ctkip_server.py arguments...]

Only that one value changes; everything else is the server's own code, run unchanged.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.environ["ZEL_SOURCE_DIR"], "tests", "oracle"))
import ctkip_server as server  # noqa: E402

FIELD = "DeviceSerialNumber"


def bound_to(serial):
    original = server.Provisioner.provisioning_data

    def provisioning_data(self):
        xml, fields = original(self)
        sent = dict(fields).get(FIELD)
        element = "<%s>%s</%s>" % (FIELD, sent, FIELD)
        if sent is None or xml.count(element) != 1:
            raise SystemExit("the server's ProvisioningData no longer carries one %s" % FIELD)
        xml = xml.replace(element, "<%s>%s</%s>" % (FIELD, serial, FIELD))
        return xml, [(name, serial if name == FIELD else value) for name, value in fields]

    return provisioning_data


if __name__ == "__main__":
    server.Provisioner.provisioning_data = bound_to(sys.argv[1])
    server.main(sys.argv[2:])
