'''A stand-in for the desktop's file chooser portal (org.freedesktop.portal.FileChooser).

Each OpenFile or SaveFile answers at once, before its reply, on the Request object the caller's
handle_token names, with the answer the test set through SetAnswer; LastRequest tells what the call
carried, as JSON.
'''

import json

import dbus
from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.FileChooser'
SYSTEM_BUS = False
REQUEST_IFACE = 'org.freedesktop.portal.Request'
TEST_IFACE = 'com.quillmore.ovra.test.Chooser'

state = {'code': 1, 'uris': [], 'last': ''}


def load(mock, _parameters):
    mock.AddProperty(MAIN_IFACE, 'version', dbus.UInt32(3))


def plain(value):
    if isinstance(value, (dbus.Array, list, dbus.Struct, tuple)):
        if getattr(value, 'signature', None) == 'y':
            return bytes(value).rstrip(b'\0').decode('utf-8', 'replace')
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, dbus.Byte)):
        return int(value)
    return str(value)


def answer(mock, method, parent, title, options, sender):
    token = str(options.get('handle_token', 'none'))
    path = '/org/freedesktop/portal/desktop/request/' + sender[1:].replace('.', '_') + '/' + token
    state['last'] = json.dumps({'method': method, 'parent': str(parent), 'title': str(title),
                                'options': plain(options), 'path': path})
    if path in mockobject.objects:
        mock.RemoveObject(path)
    mock.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', '')])
    results = dbus.Dictionary({}, signature='sv')
    if state['code'] == 0:
        results['uris'] = dbus.Array(state['uris'], signature='s')
    mockobject.objects[path].EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}', [dbus.UInt32(state['code']), results])
    return dbus.ObjectPath(path)


@dbus.service.method(MAIN_IFACE, in_signature='ssa{sv}', out_signature='o', sender_keyword='sender')
def OpenFile(self, parent, title, options, sender=None):
    return answer(self, 'OpenFile', parent, title, options, sender)


@dbus.service.method(MAIN_IFACE, in_signature='ssa{sv}', out_signature='o', sender_keyword='sender')
def SaveFile(self, parent, title, options, sender=None):
    return answer(self, 'SaveFile', parent, title, options, sender)


@dbus.service.method(TEST_IFACE, in_signature='uas', out_signature='')
def SetAnswer(self, code, uris):
    state['code'] = int(code)
    state['uris'] = [str(u) for u in uris]


@dbus.service.method(TEST_IFACE, in_signature='', out_signature='s')
def LastRequest(self):
    return state['last']
