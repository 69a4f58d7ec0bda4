// Validates glTF files with the Khronos glTF validator (npm package
// gltf-validator, found through NODE_PATH): prints each error and warning,
// one line each, and exits 1 when there is any, 2 when a file cannot be read.
//   node validate_gltf.js FILE...
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function validate(file) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 50,
        externalResourceFunction: (uri) =>
            fs.promises.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))),
    });
    const issues = report.issues;
    for (const message of issues.messages) {
        if (message.severity > 1) continue;  // infos and hints are not faults
        const kind = message.severity === 0 ? 'error' : 'warning';
        console.log(`${file}: ${kind} ${message.code} at ${message.pointer || ''}: ${message.message}`);
    }
    return issues.numErrors + issues.numWarnings;
}

(async () => {
    let faults = 0;
    for (const file of process.argv.slice(2)) {
        try {
            faults += await validate(file);
        } catch (error) {
            console.log(`${file}: cannot be validated: ${error}`);
            process.exit(2);
        }
    }
    process.exit(faults > 0 ? 1 : 0);
})();
