"""Reading the device database of the vendor's debug library release (the
zip of XML files held as a byte array in DeviceDb/devicedb.h) as the library
itself reads it, for data/gen_devicedb.py.

The library loads every .xml file of the archive in name order, each after
the files it imports. Elements with an id= are kept per kind; ref= starts an
element as a copy of the one of that kind and id, and its children are then
applied in order. A child that is a structure is read the same way, so it
replaces what was inherited rather than adding to it. Every <device> whose
id code has a version and that has a description enters a map keyed by its
(id mask, id code), ordered by the id code's fields; a chip is the first
entry in that order whose masked compare matches, and its position is the
id the library reports.
"""

import copy
import io
import re
import tarfile
import zipfile
import xml.etree.ElementTree as ET

DATABASE_MEMBER = "DLL430_v3/src/TI/DLL430/DeviceDb/devicedb.h"

ID_FIELDS = (
    ("version", 16),
    ("subversion", 16),
    ("revision", 8),
    ("maxRevision", 8),
    ("fab", 8),
    ("self", 16),
    ("config", 8),
    ("fuses", 8),
    ("activationKey", 32),
)
# The order of the map's keys: every field of the id code but maxRevision.
KEY_FIELDS = ("version", "subversion", "revision", "fab", "self", "config", "fuses", "activationKey")

EMEX = ["EMEX_NONE", "EMEX_LOW", "EMEX_MEDIUM", "EMEX_HIGH", "EMEX_EXTRA_SMALL_5XX", "EMEX_SMALL_5XX",
        "EMEX_MEDIUM_5XX", "EMEX_LARGE_5XX", "EMEX_CORTEX_M4"]
CLOCK_CONTROL = ["GCC_NONE", "GCC_STANDARD", "GCC_EXTENDED", "GCC_STANDARD_I"]
# A memory's kind is the first of these its name starts with.
AREA_NAMES = ["None", "Main", "Info", "Bsl", "BootCode", "Ram", "UsbRam", "Lcd", "Cpu", "Eem",
              "Peripheral8bit", "Peripheral16bit", "IrVec", "Lib", "LeaPeripheral", "LeaRam", "TinyRam",
              "MidRom", "UssPeripheral"]


def c_integer(text, bits):
    """strtoul(text, nullptr, 0) cast to an unsigned integer of that width."""
    m = re.match(r"\s*([+-]?)(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)", text or "")
    if not m:
        return 0
    digits = m.group(2)
    if digits[:2].lower() == "0x":
        value = int(digits, 16)
    elif digits.startswith("0"):
        value = int(digits, 8)
    else:
        value = int(digits)
    if m.group(1) == "-":
        value = -value
    return value & ((1 << bits) - 1)


def _int(bits):
    return ("int", bits)


U8, U16, U32, BOOL, STR, ENUM, OPAQUE = _int(8), _int(16), _int(32), ("bool",), ("str",), ("enum",), ("opaque",)

# The structures the loader fills, field by field; the opaque kinds (clock
# names, timers, function and funclet maps) say nothing this project uses.
STRUCTS = {
    "IdCode": dict((name, _int(bits)) for name, bits in ID_FIELDS),
    "IdMask": dict((name, _int(bits)) for name, bits in ID_FIELDS),
    "VoltageInfo": {"vccMin": U16, "vccMax": U16, "vccFlashMin": U16, "vccSecureMin": U16,
                    "vppSecureMin": U16, "vppSecureMax": U16, "testVpp": BOOL},
    "ClockInfo": {"clockControl": ENUM, "mclkCntrl0": U32, "eemTimers": ("ClockMapping",),
                  "eemClocks": ("ClockNames",)},
    "Features": {"clockSystem": ENUM, "i2c": BOOL, "lcfe": BOOL, "quickMemRead": BOOL, "stopFllDbg": BOOL,
                 "hasFram": BOOL},
    "ExtendedFeatures": {"tmr": BOOL, "jtag": BOOL, "dtc": BOOL, "sync": BOOL, "instr": BOOL, "_1377": BOOL,
                         "psach": BOOL, "eemInaccessibleInLPM": BOOL},
    "PowerSettings": {"testRegMask": U32, "testRegDefault": U32, "testRegEnableLpm5": U32,
                      "testRegDisableLpm5": U32, "testReg3VMask": U16, "testReg3VDefault": U16,
                      "testReg3VEnableLpm5": U16, "testReg3VDisableLpm5": U16},
    "WriteProtectionInfo": {"address": U32, "unlockAddress": U32, "bits": U16, "mask": U16, "pwd": U16},
    "MemoryAccess": {"type": STR, "mpu": BOOL, "writeProtection": ("WriteProtectionInfo",)},
    "MemoryInfo": {"name": ENUM, "type": ENUM, "bits": U8, "size": U32, "start": U32, "segmentSize": U32,
                   "banks": U32, "mapped": BOOL, "protectable": BOOL},
    "DeviceInfo": {"description": STR, "warning": STR, "bits": U8, "psa": ENUM, "architecture": ENUM,
                   "eem": ENUM, "idMask": ("IdMask",), "idCode": ("IdCode",), "voltageInfo": ("VoltageInfo",),
                   "clockInfo": ("ClockInfo",), "functionMap": ("FunctionMapping",),
                   "funcletMap": ("FuncletMapping",), "features": ("Features",),
                   "extFeatures": ("ExtendedFeatures",), "powerSettings": ("PowerSettings",),
                   "memoryLayout": ("MemoryLayout",)},
}
DEFAULT_ENUMS = {"eem": "EMEX_NONE", "clockControl": "GCC_NONE", "name": "None", "type": "Flash",
                 "psa": "Regular", "architecture": "Cpu", "clockSystem": "BC_1xx"}


def default(kind):
    if kind in STRUCTS:
        value = {}
        for field, ftype in STRUCTS[kind].items():
            if ftype[0] == "int":
                value[field] = 0
            elif ftype == BOOL:
                value[field] = False
            elif ftype == STR:
                value[field] = ""
            elif ftype == ENUM:
                value[field] = DEFAULT_ENUMS.get(field, "")
            else:
                value[field] = default(ftype[0])
        if kind == "WriteProtectionInfo":
            value["mask"] = 0xFFFF
        if kind == "MemoryInfo":
            value["access"] = ""
        return value
    if kind == "MemoryLayout":
        return {}
    return None  # opaque


def _first_attributes(text):
    """The XML with each tag's repeated attributes dropped: the library's
    parser keeps the first of them (FR57xx.xml repeats an id)."""
    def tag(m):
        seen = set()

        def attribute(a):
            if a.group(1) in seen:
                return ""
            seen.add(a.group(1))
            return a.group(0)
        return re.sub(r'\s+([\w:-]+)\s*=\s*("[^"]*"|\'[^\']*\')', attribute, m.group(0))
    return re.sub(r"<[A-Za-z][^<>]*>", tag, text)


def _text(e):
    return e.text or ""


class Loader:
    def __init__(self, archive):
        # The library keys the archive's files by their names without folders.
        self.files = {info.filename.rsplit("/", 1)[-1]: info.filename
                      for info in archive.infolist() if info.compress_size > 0}
        self.archive = archive
        self.tables = {}
        self.states = {}
        self.devices = {}  # key tuple -> device

    def read_element(self, e, kind):
        ident = e.get("id")
        ref = e.get("ref")
        table = self.tables.setdefault(kind, {})
        if ref is not None:
            if ref not in table:
                raise ValueError(f"element id not found: '{ref}' for type {kind}")
            value = copy.deepcopy(table[ref])
        else:
            value = default(kind)
        if kind in STRUCTS or kind == "MemoryLayout":
            for child in e:
                if isinstance(child.tag, str):
                    self.from_xml(value, kind, child)
        if ident is not None:
            if ident in table:
                raise ValueError(f"element id already in use: '{ident}' for type {kind}")
            table[ident] = copy.deepcopy(value)
        return value

    def from_xml(self, value, kind, child):
        if kind == "MemoryLayout":
            if child.tag == "memory":
                name = child.get("name") or ""
                if not name:
                    raise ValueError("missing memory name")
                memory = self.read_element(child, "MemoryInfo")
                memory["name"] = next((a for a in AREA_NAMES if name.startswith(a)), None)
                if memory["name"] is None:
                    raise ValueError("invalid memory name: " + name)
                value[name] = memory
            return
        if kind == "MemoryInfo":
            if child.tag == "mask":
                return
            if child.tag == "memoryAccess":
                value["access"] = self.read_element(child, "MemoryAccess")["type"]
                return
        self.set_member(value, kind, child)

    def set_member(self, value, kind, child):
        ftype = STRUCTS[kind].get(child.tag)
        if ftype is None:
            return
        if ftype[0] == "int":
            value[child.tag] = c_integer(_text(child), ftype[1])
        elif ftype == BOOL:
            value[child.tag] = _text(child) == "true"
        elif ftype in (STR, ENUM):
            value[child.tag] = _text(child)
        else:
            value[child.tag] = self.read_element(child, ftype[0])

    def read_document(self, root):
        if root.tag != "device-information":
            raise ValueError("wrong root element (expected 'device-information')")
        for element in root:
            if not isinstance(element.tag, str):
                continue
            name = element.tag
            if name in ("eemTimer", "eemTimers", "eemClocks"):
                self.read_element(element, {"eemTimer": "ClockPair", "eemTimers": "ClockMapping",
                                            "eemClocks": "ClockNames"}[name])
            elif name == "memory":
                self.read_element(element, "MemoryInfo")
            elif name == "device":
                device = self.read_element(element, "DeviceInfo")
                if device["idCode"]["version"] and device["description"]:
                    key = tuple(device["idCode"][f] for f in KEY_FIELDS)
                    if key in self.devices:
                        raise ValueError("device match already exists")
                    self.devices[key] = device
            else:
                self.set_member(default("DeviceInfo"), "DeviceInfo", element)

    def load_file(self, name):
        state = self.states.get(name)
        if state == "loading":
            raise ValueError("cyclic imports detected")
        if state is None:
            root = ET.fromstring(_first_attributes(self.archive.read(self.files[name]).decode("utf-8")))
            self.states[name] = "loading"
            for imp in root.findall("import"):
                if imp.get("file"):
                    self.load_file(imp.get("file"))
            self.read_document(root)
            self.states[name] = "loaded"

    def load(self):
        for name in sorted(n for n in self.files if ".xml" in n):
            self.load_file(name)
        return [self.devices[key] for key in sorted(self.devices)]


def archive_of_header(text):
    """The zip archive held by devicedb.h's g_database[] array."""
    start = text.index("{", text.index("g_database[]"))
    end = text.index("}", start)
    data = bytes(int(token, 16) for token in re.findall(r"0x[0-9a-fA-F]+", text[start:end]))
    return zipfile.ZipFile(io.BytesIO(data))


def header_of_release(path):
    with tarfile.open(path) as tar:
        for member in tar.getmembers():
            if member.name.lstrip("./") == DATABASE_MEMBER:
                return tar.extractfile(member).read().decode("latin-1")
    raise SystemExit(f"{path} holds no {DATABASE_MEMBER}")


def load_release(path):
    """The entries of the release's database in the library's map order."""
    return Loader(archive_of_header(header_of_release(path))).load()


def matches(device, chip):
    """The library's masked compare of a chip's id code against an entry."""
    code, mask = device["idCode"], device["idMask"]
    revision = (chip["revision"] & mask["revision"]) == code["revision"]
    if mask["maxRevision"]:
        revision = ((chip["revision"] & mask["revision"]) >= code["revision"]
                    and (chip["revision"] & mask["maxRevision"]) <= code["maxRevision"])
    return revision and all((chip[f] & mask[f]) == code[f] for f in KEY_FIELDS if f != "revision")


def find_device(devices, chip):
    """The index of the entry the library identifies the chip as; -1: none."""
    return next((i for i, d in enumerate(devices) if matches(d, chip)), -1)
