"""Services that the page's tests script, on loopback ports the system picks: they speak the
service's protocol as the real one does, and can be told to fail in a given way (never answer,
send a configuration that does not read, ignore a start)."""

import socket
import threading

FLAGS = 57


def config_message(flags, free_text, running):
    return ("#CONFIG:" + "".join(f"{flag}#" for flag in flags) + free_text + "#" + running).encode("cp1252")


class ScriptedService:
    def __init__(self, password="pw", free_text="free text", running="0", answers=True, obeys=True,
                 garbled=False):
        self.password = password
        self.flags = ["0"] * FLAGS
        self.free_text = free_text
        self.running = running
        self.answers = answers
        self.obeys = obeys
        self.garbled = garbled
        self.received = []
        self.lock = threading.Lock()
        # A fleet of names on this one service connects all at once.
        self.server = socket.create_server(("127.0.0.1", 0), backlog=4096)
        self.port = self.server.getsockname()[1]
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    def serve(self):
        while not self.stopping:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self.talk, args=(connection,), daemon=True).start()

    def talk(self, connection):
        with connection:
            while True:
                try:
                    data = connection.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                reply = self.answer(data.decode("cp1252", "replace"))
                if reply:
                    try:
                        connection.sendall(reply)
                    except OSError:
                        return

    def answer(self, message):
        with self.lock:
            self.received.append(message)
            if not self.answers:
                return b""
            if message.startswith("#PASS:"):
                return b"#CMD:LOGIN OK" if message[6:] == self.password else b"#CMD:LOGIN ERROR"
            if message == "#CMD:CONFIG":
                if self.garbled:
                    return b"#CONFIG:1#<b>x</b>#garbled"
                return config_message(self.flags, self.free_text, self.running)
            if self.obeys and message in ("#CMD:START", "#CMD:STOP"):
                self.running = "1" if message == "#CMD:START" else "0"
            elif self.obeys and message.startswith("#CONFIGSAV:"):
                items = message[len("#CONFIGSAV:"):].split("#")
                for i in range(min(17, len(items))):
                    self.flags[i] = items[i][:1] or "0"
                self.free_text = "#".join(items[17:])
            return b""

    def stop(self):
        self.stopping = True
        self.server.close()
