# The UNO components of the WordStar extension: a deep type detection and an import filter for
# Writer. The native library beside this file (through ctypes, so that no Python extension
# module has to match the interpreter LibreOffice embeds) decides which files are WordStar
# documents and converts one to an ODT package; LibreOffice's own ODF importers then read that
# package's parts into the document being loaded, styles, page layout, notes and all.
#
# Setting RUZUR_LIBREOFFICE_LOG to a file name makes every import append a line to it:
# "imported URL in SECONDS s" or "failed URL: reason".
import ctypes
import os
import shutil
import tempfile
import threading
import time

import uno
import unohelper
from com.sun.star.document import XExtendedFilterDetection, XFilter, XImporter
from com.sun.star.lang import XInitialization, XServiceInfo

HERE = os.path.dirname(os.path.abspath(__file__))
NATIVE = os.path.join(HERE, "lib", "libruzur_lo.so")
FILTER = os.path.join(HERE, "lib", "libruzur_ar.so.1")

DETECTION = "org.ruzur.wordstar.TypeDetection"
IMPORT = "org.ruzur.wordstar.ImportFilter"
# The types of Types.xcu: names WordStar gave its documents, and every other name.
TYPE_BY_NAME = "ruzur_WordStar_Document"
TYPE_BY_CONTENT = "ruzur_WordStar_Document_by_content"
WORDSTAR_EXTENSIONS = {".ws", ".ws3", ".ws4", ".ws5", ".ws6", ".ws7", ".wsd"}
HEAD_BYTES = 16 * 1024  # what the host's file type detection reads
PARTS = (  # the package's parts and their importers, in the order LibreOffice reads its own
    ("meta.xml", "com.sun.star.comp.Writer.XMLOasisMetaImporter"),
    ("settings.xml", "com.sun.star.comp.Writer.XMLOasisSettingsImporter"),
    ("styles.xml", "com.sun.star.comp.Writer.XMLOasisStylesImporter"),
    ("content.xml", "com.sun.star.comp.Writer.XMLOasisContentImporter"),
)

_native = None
_native_lock = threading.Lock()


def native():
    global _native
    with _native_lock:
        if _native is None:
            lib = ctypes.CDLL(NATIVE)
            lib.ruzur_lo_claim.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
            lib.ruzur_lo_claim.restype = ctypes.c_int
            lib.ruzur_lo_convert.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_char_p,
                                                                     ctypes.c_size_t]
            lib.ruzur_lo_convert.restype = ctypes.c_int
            _native = lib
        return _native


def log(line):
    name = os.environ.get("RUZUR_LIBREOFFICE_LOG")
    if name:
        with open(name, "a", encoding="utf-8") as f:
            f.write(line + "\n")


def properties(descriptor):
    return {p.Name: p.Value for p in descriptor}


def named_by_wordstar(url):
    path = url.split("?", 1)[0].split("#", 1)[0]
    return os.path.splitext(path.rsplit("/", 1)[-1])[1].lower() in WORDSTAR_EXTENSIONS


def read_head(stream):
    """The first bytes of a seekable stream, which is left at its start."""
    try:
        stream.seek(0)
    except Exception:
        pass
    chunks = []
    wanted = HEAD_BYTES
    while wanted > 0:
        count, data = stream.readBytes(None, wanted)
        if count <= 0:
            break
        chunks.append(bytes(data.value))
        wanted -= count
    stream.seek(0)
    return b"".join(chunks)


class TypeDetection(unohelper.Base, XExtendedFilterDetection, XServiceInfo):
    def __init__(self, ctx):
        self.ctx = ctx

    def detect(self, descriptor):
        try:
            args = properties(descriptor)
            stream = args.get("InputStream")
            url = args.get("URL", "")
            if stream is None:
                return "", descriptor
            head = read_head(stream)
            by_name = named_by_wordstar(url)
            if native().ruzur_lo_claim(head, len(head), 1 if by_name else 0) == 0:
                return "", descriptor
            return (TYPE_BY_NAME if by_name else TYPE_BY_CONTENT), descriptor
        except Exception:
            return "", descriptor

    def getImplementationName(self):
        return DETECTION

    def supportsService(self, name):
        return name in self.getSupportedServiceNames()

    def getSupportedServiceNames(self):
        return (DETECTION, "com.sun.star.document.ExtendedTypeDetection")


class ImportFilter(unohelper.Base, XFilter, XImporter, XInitialization, XServiceInfo):
    def __init__(self, ctx):
        self.ctx = ctx
        self.document = None

    def initialize(self, args):
        pass

    def setTargetDocument(self, document):
        self.document = document

    def cancel(self):
        pass

    def filter(self, descriptor):
        args = properties(descriptor)
        url = args.get("URL", "")
        work = tempfile.mkdtemp(prefix="ruzur-lo-")
        start = time.monotonic()
        try:
            source = self.source_file(url, args.get("InputStream"), work)
            package = os.path.join(work, "document.odt")
            reason = ctypes.create_string_buffer(1024)
            if native().ruzur_lo_convert(FILTER.encode(), os.fsencode(source),
                                         os.fsencode(package), reason, len(reason)) != 0:
                raise IOError(reason.value.decode(errors="replace"))
            self.load_package(package)
            log("imported %s in %.3f s" % (url, time.monotonic() - start))
            return True
        except Exception as e:  # LibreOffice reports a failed load as a general I/O error
            log("failed %s: %s" % (url, e))
            return False
        finally:
            shutil.rmtree(work, ignore_errors=True)

    @staticmethod
    def source_file(url, stream, work):
        """The document as a file: the one the URL names, else the stream copied into `work`."""
        if url.startswith("file:"):
            path = uno.fileUrlToSystemPath(url)
            if os.path.isfile(path):
                return path
        if stream is None:
            raise IOError("no input stream")
        path = os.path.join(work, "document.ws")
        stream.seek(0)
        with open(path, "wb") as f:
            while True:
                count, data = stream.readBytes(None, 1 << 20)
                if count <= 0:
                    break
                f.write(bytes(data.value))
        return path

    def load_package(self, package):
        smgr = self.ctx.ServiceManager
        parts = smgr.createInstanceWithArgumentsAndContext(
            "com.sun.star.packages.zip.ZipFileAccess", (uno.systemPathToFileUrl(package),),
            self.ctx)
        if not parts.hasByName("content.xml"):
            raise IOError("the converted document has no content")
        for name, service in PARTS:
            if not parts.hasByName(name):
                continue
            importer = smgr.createInstanceWithContext(service, self.ctx)
            importer.setTargetDocument(self.document)
            source = uno.createUnoStruct("com.sun.star.xml.sax.InputSource")
            source.aInputStream = parts.getByName(name)
            source.sSystemId = name
            importer.parseStream(source)

    def getImplementationName(self):
        return IMPORT

    def supportsService(self, name):
        return name in self.getSupportedServiceNames()

    def getSupportedServiceNames(self):
        return (IMPORT, "com.sun.star.document.ImportFilter")


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(TypeDetection, DETECTION, (DETECTION,))
g_ImplementationHelper.addImplementation(ImportFilter, IMPORT, (IMPORT,))
