<?php
// Stand-in for the maker's software web service, for PHP's built-in server on the loopback
// interface (started by scripts/web-stub.sh, which sets the environment below):
//
//   WEBSTUB_DOCS   folder of the version documents, one file per path ("/versionfinder/X.txt")
//   WEBSTUB_STORE  folder where every feedback submission gets a folder of its own
//
// Requests:
//   GET  /                              a short page (the feedback form's reachability check)
//   GET  /<path>                        the document WEBSTUB_DOCS/<path> as text/plain, else 404
//   POST /php-bin/app_feedback.php      stores the multipart form, answers "Script Completed"
// and, for the tests of the HTTP client, replies that misbehave on purpose:
//   GET  /test/redirect-loop            redirects to itself, for ever
//   GET  /test/redirect?to=PATH         one redirect to PATH
//   GET  /test/slow?seconds=N           answers only after N seconds (default 5, at most 60)
//   GET  /test/status/NNN               answers with the status NNN
//   GET  /test/big?bytes=N[&unsized=1]  N bytes of text (default 4 MiB, at most 64 MiB), with or
//                                       without a Content-Length
//   POST /test/feedback-error           an error page without the confirmation
//   GET  /test/cookie/set, /test/cookie/show   sets a cookie; shows the cookies that came back

const FEEDBACK_PATH = '/php-bin/app_feedback.php';
const FEEDBACK_DONE = "<html><body><p>Thank you for your feedback.</p><p>Script Completed</p></body></html>\n";

function answer(int $status, string $body, string $type = 'text/html; charset=utf-8'): bool {
    http_response_code($status);
    header('Content-Type: ' . $type);
    header('Content-Length: ' . strlen($body));
    echo $body;
    return true;
}

function not_found(): bool {
    return answer(404, "<html><body><h1>404 Not Found</h1></body></html>\n");
}

function query_int(string $name, int $default, int $max): int {
    $v = isset($_GET[$name]) ? intval($_GET[$name]) : $default;
    return max(0, min($v, $max));
}

// A document path is served only when every segment is a plain name (no "..", no hidden file)
// and the file it resolves to, links followed, lies inside the documents folder.
function serve_document(string $path): bool {
    $docs = getenv('WEBSTUB_DOCS');
    $root = $docs === false ? false : realpath($docs);
    if ($root === false) return not_found();
    foreach (explode('/', $path) as $segment) {
        if ($segment !== '' && $segment[0] === '.') return not_found();
        if (strpos($segment, "\0") !== false || strpos($segment, '\\') !== false) return not_found();
    }
    $file = realpath($root . $path);
    if ($file === false || !is_file($file) || strpos($file, $root . DIRECTORY_SEPARATOR) !== 0) {
        return not_found();
    }
    return answer(200, file_get_contents($file), 'text/plain');
}

// A new folder for one submission: numbered, made with mkdir so that two workers never share one.
function new_submission_folder(string $store): string|false {
    for ($n = 1; $n < 100000; $n++) {
        $dir = sprintf('%s/%05d', $store, $n);
        if (!file_exists($dir) && @mkdir($dir, 0700)) return $dir;
    }
    return false;
}

function json_value(string $bytes): array {
    // The value in base64 is the exact one; the readable copy is there when it is text.
    return ['value' => preg_match('//u', $bytes) === 1 ? $bytes : null, 'base64' => base64_encode($bytes)];
}

// Keeps what PHP's own form parser made of the post: the text fields in their order, byte for
// byte (field names as PHP gives them: it turns blanks and dots into "_"), every file moved
// unchanged with its field name, original file name and content type, and the request's size
// and headers.
function store_feedback(): bool {
    $store = getenv('WEBSTUB_STORE');
    if ($store === false || !is_dir($store)) {
        return answer(500, "<html><body><p>No submission folder is set up.</p></body></html>\n");
    }
    if (empty($_POST) && empty($_FILES)) {
        $length = intval($_SERVER['CONTENT_LENGTH'] ?? '0');
        if ($length > 0) return answer(413, "<html><body><p>The submission is too large.</p></body></html>\n");
        return answer(400, "<html><body><p>The submission is empty.</p></body></html>\n");
    }
    $dir = new_submission_folder($store);
    if ($dir === false) return answer(500, "<html><body><p>No room for the submission.</p></body></html>\n");

    $fields = [];
    foreach ($_POST as $name => $value) {
        if (!is_string($value)) continue;  // "name[]" fields are no part of this form
        $fields[] = ['name' => (string)$name] + json_value($value);
    }
    $files = [];
    $index = 0;
    foreach ($_FILES as $field => $f) {
        if (!is_string($f['name'])) continue;
        $index++;
        if ($f['error'] !== UPLOAD_ERR_OK) {
            return answer(400, "<html><body><p>The file of field " . htmlspecialchars((string)$field)
                             . " did not arrive (error " . $f['error'] . ").</p></body></html>\n");
        }
        $stored = sprintf('file-%d.bin', $index);
        if (!move_uploaded_file($f['tmp_name'], "$dir/$stored")) {
            return answer(500, "<html><body><p>A file could not be kept.</p></body></html>\n");
        }
        $files[] = ['field' => (string)$field, 'fileName' => $f['name'], 'contentType' => $f['type'],
                    'size' => $f['size'], 'stored' => $stored];
    }
    $json = JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE;
    file_put_contents("$dir/fields.json", json_encode($fields, $json) . "\n");
    file_put_contents("$dir/files.json", json_encode($files, $json) . "\n");
    $request = ['contentLength' => intval($_SERVER['CONTENT_LENGTH'] ?? '0'),
                'contentType' => $_SERVER['CONTENT_TYPE'] ?? '',
                'userAgent' => $_SERVER['HTTP_USER_AGENT'] ?? '',
                'accept' => $_SERVER['HTTP_ACCEPT'] ?? ''];
    file_put_contents("$dir/request.json", json_encode($request, $json) . "\n");
    return answer(200, FEEDBACK_DONE);
}

function test_route(string $method, string $path): ?bool {
    if ($path === '/test/redirect-loop') {
        header('Location: /test/redirect-loop', true, 302);
        return answer(302, "Moved\n");
    }
    if ($path === '/test/redirect') {
        $to = $_GET['to'] ?? '/';
        header('Location: ' . $to, true, 302);
        return answer(302, "Moved\n");
    }
    if ($path === '/test/slow') {
        sleep(query_int('seconds', 5, 60));
        return answer(200, "Late\n", 'text/plain');
    }
    if (preg_match('#^/test/status/([1-5][0-9][0-9])$#', $path, $m)) {
        return answer(intval($m[1]), "<html><body><p>Status $m[1]</p></body></html>\n");
    }
    if ($path === '/test/big' && isset($_GET['unsized'])) {
        // No length announced: the client learns the size only as the bytes come.
        header('Content-Type: text/plain');
        for ($left = query_int('bytes', 4 << 20, 64 << 20); $left > 0; $left -= 65536) {
            echo str_repeat('x', min($left, 65536));
            flush();
        }
        return true;
    }
    if ($path === '/test/big') {
        return answer(200, str_repeat('0123456789abcdef', intdiv(query_int('bytes', 4 << 20, 64 << 20), 16)),
                      'text/plain');
    }
    if ($path === '/test/feedback-error' && $method === 'POST') {
        return answer(200, "<html><body><p>Warning: the mail could not be sent.</p></body></html>\n");
    }
    if ($path === '/test/cookie/set') {
        setcookie('webstub', 'remembered', ['path' => '/']);
        return answer(200, "Set\n", 'text/plain');
    }
    if ($path === '/test/cookie/show') {
        return answer(200, $_COOKIE['webstub'] ?? '', 'text/plain');
    }
    return null;
}

$method = $_SERVER['REQUEST_METHOD'];
$path = rawurldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? '/');

$handled = test_route($method, $path);
if ($handled !== null) return true;
if ($path === FEEDBACK_PATH) {
    if ($method !== 'POST') return answer(405, "<html><body><p>Post the form here.</p></body></html>\n");
    return store_feedback();
}
if ($method !== 'GET' && $method !== 'HEAD') {
    return answer(405, "<html><body><p>Method not allowed.</p></body></html>\n");
}
if ($path === '/') {
    return answer(200, "<html><head><title>Velmora software (stand-in)</title></head><body>"
                       . "<p>Stand-in for Velmora's software web service.</p></body></html>\n");
}
return serve_document($path);
